import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function PhasesPage() {
  return <PlaceholderPage title="Phases" />;
}
