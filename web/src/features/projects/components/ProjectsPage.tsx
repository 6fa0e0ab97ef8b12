import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ProjectsPage() {
  return <PlaceholderPage title="Projects" />;
}
