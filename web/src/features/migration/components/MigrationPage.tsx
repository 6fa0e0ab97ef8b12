import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function MigrationPage() {
  return <PlaceholderPage title="Time tracking import" />;
}
