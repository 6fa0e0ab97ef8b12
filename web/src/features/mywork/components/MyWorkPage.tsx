import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function MyWorkPage() {
  return <PlaceholderPage title="My Work" />;
}
