import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ApprovalsPage() {
  return <PlaceholderPage title="Approvals" />;
}
