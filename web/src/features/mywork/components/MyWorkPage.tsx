import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function MyWorkPage() {
  return <PlaceholderPage title="My Work" />;
}
