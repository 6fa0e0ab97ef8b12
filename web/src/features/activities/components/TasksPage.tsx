import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function TasksPage() {
  return <PlaceholderPage title="Activities" />;
}
