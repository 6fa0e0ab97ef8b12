import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ClientDetailPage() {
  return <PlaceholderPage title="Client" />;
}
