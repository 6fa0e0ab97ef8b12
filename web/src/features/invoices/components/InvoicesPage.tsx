import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function InvoicesPage() {
  return <PlaceholderPage title="Invoices" />;
}
