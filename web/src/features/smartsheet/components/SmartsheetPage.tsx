import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function SmartsheetPage() {
  return <PlaceholderPage title="Smartsheet" />;
}
