import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function OrgSettingsPage() {
  return <PlaceholderPage title="Org settings" />;
}
