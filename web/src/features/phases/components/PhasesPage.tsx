import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function PhasesPage() {
  return <PlaceholderPage title="Phases" />;
}
