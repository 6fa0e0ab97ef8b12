import { useSearchParams } from 'react-router';
import { PlaceholderPage } from '../../../components/PlaceholderPage';
import { TrackCompactPage } from './TrackCompactPage';

/** In a browser, `compact` set to 1 or true shows the companion instead of the row page. */
export function TrackPage() {
  const [params] = useSearchParams();
  const compact = params.get('compact');
  if (compact === '1' || compact === 'true') return <TrackCompactPage />;
  return <PlaceholderPage title="Track time" />;
}
