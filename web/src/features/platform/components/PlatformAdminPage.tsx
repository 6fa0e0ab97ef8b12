import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function PlatformAdminPage() {
  return <PlaceholderPage title="Platform admin" />;
}
