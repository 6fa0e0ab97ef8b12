import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function SmartsheetPage() {
  return <PlaceholderPage title="Smartsheet" />;
}
