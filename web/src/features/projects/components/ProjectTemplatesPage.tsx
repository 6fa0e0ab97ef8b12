import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ProjectTemplatesPage() {
  return <PlaceholderPage title="Project templates" />;
}
