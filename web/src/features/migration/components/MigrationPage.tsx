import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function MigrationPage() {
  return <PlaceholderPage title="Time tracking import" />;
}
