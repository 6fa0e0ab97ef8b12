import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ProjectTemplatesPage() {
  return <PlaceholderPage title="Project templates" />;
}
