import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function InvoicesPage() {
  return <PlaceholderPage title="Invoices" />;
}
