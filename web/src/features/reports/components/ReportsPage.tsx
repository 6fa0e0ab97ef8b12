import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ReportsPage() {
  return <PlaceholderPage title="Reports" />;
}
