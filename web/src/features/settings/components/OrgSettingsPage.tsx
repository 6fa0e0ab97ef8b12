import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function OrgSettingsPage() {
  return <PlaceholderPage title="Org settings" />;
}
