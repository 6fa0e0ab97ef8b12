import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function DayPage() {
  return <PlaceholderPage title="Day" />;
}
