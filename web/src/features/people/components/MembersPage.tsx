import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function MembersPage() {
  return <PlaceholderPage title="People" />;
}
