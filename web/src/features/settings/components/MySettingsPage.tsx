import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function MySettingsPage() {
  return <PlaceholderPage title="My settings" />;
}
