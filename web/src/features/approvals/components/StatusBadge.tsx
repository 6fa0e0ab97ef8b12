import type { ApprovalStatus } from '../api/approvals';
import { STATUS_LABELS } from '../rules';

/** The review state as a word on a coloured badge; the word carries the meaning, not the colour. */
export function StatusBadge({ status }: { status: ApprovalStatus }) {
  return (
    <span className={`badge approval-badge approval-badge-${status}`}>
      {STATUS_LABELS[status] ?? status}
    </span>
  );
}
