import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ClientDetailPage() {
  return <PlaceholderPage title="Client" />;
}
