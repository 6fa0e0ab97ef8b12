import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function PlatformAdminPage() {
  return <PlaceholderPage title="Platform admin" />;
}
