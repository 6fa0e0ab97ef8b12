import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function TasksPage() {
  return <PlaceholderPage title="Activities" />;
}
