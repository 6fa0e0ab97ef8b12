import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function OnboardingPage() {
  return <PlaceholderPage title="Workspace setup" framed={false} />;
}
