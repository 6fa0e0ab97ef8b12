import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function FinancePage() {
  return <PlaceholderPage title="Finance" />;
}
