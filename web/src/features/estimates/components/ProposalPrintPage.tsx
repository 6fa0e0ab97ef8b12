import { PlaceholderPage } from '../../../components/PlaceholderPage';

export function ProposalPrintPage() {
  return <PlaceholderPage title="Proposal" framed={false} />;
}
