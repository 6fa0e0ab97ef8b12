import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function TrackCompactPage() {
  return <PlaceholderPage title="Track time" framed={false} />;
}
