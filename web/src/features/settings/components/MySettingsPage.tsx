import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function MySettingsPage() {
  return <PlaceholderPage title="My settings" />;
}
