import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function WeekPage() {
  return <PlaceholderPage title="Week" />;
}
