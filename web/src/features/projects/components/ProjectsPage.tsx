import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ProjectsPage() {
  return <PlaceholderPage title="Projects" />;
}
