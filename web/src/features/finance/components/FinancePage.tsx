import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function FinancePage() {
  return <PlaceholderPage title="Finance" />;
}
