import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ClientsPage() {
  return <PlaceholderPage title="Clients" />;
}
