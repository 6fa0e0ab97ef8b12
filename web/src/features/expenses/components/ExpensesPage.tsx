import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ExpensesPage() {
  return <PlaceholderPage title="Expenses" />;
}
