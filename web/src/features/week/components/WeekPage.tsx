import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function WeekPage() {
  return <PlaceholderPage title="Week" />;
}
