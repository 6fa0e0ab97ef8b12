import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ProjectDashboardPage() {
  return <PlaceholderPage title="Project" />;
}
