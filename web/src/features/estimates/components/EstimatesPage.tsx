import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function EstimatesPage() {
  return <PlaceholderPage title="Estimates" />;
}
