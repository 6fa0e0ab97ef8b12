import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ApprovalsPage() {
  return <PlaceholderPage title="Approvals" />;
}
