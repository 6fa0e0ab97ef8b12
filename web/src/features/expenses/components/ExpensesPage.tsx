import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ExpensesPage() {
  return <PlaceholderPage title="Expenses" />;
}
