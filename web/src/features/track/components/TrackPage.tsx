import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function TrackPage() {
  return <PlaceholderPage title="Track time" />;
}
