import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ProjectDashboardPage() {
  return <PlaceholderPage title="Project" />;
}
