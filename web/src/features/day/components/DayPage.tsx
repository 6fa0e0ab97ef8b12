import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function DayPage() {
  return <PlaceholderPage title="Day" />;
}
