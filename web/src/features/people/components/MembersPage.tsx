import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function MembersPage() {
  return <PlaceholderPage title="People" />;
}
