import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ClientsPage() {
  return <PlaceholderPage title="Clients" />;
}
