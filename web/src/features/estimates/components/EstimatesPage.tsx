import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function EstimatesPage() {
  return <PlaceholderPage title="Estimates" />;
}
