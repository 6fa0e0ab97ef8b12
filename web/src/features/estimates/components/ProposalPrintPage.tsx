import { PlaceholderPage } from '../../chrome/components/PlaceholderPage';

export function ProposalPrintPage() {
  return <PlaceholderPage title="Proposal" framed={false} />;
}
