import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function CustomerAuthorisationPage() {
  return <PlaceholderPage title="Customer authorisation" framed={false} />;
}
