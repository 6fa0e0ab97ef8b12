import type { ReactNode } from 'react';
import { formatPlainAmount } from '../../../lib/format/money';
import { isHoursBudget } from '../rules';

/** An allocation's budget as its table shows it: hours for an hours budget, else the amount. */
export function allocationBudgetText(amount: number | null, budgetBy: string): string {
  if (amount === null) return '—';
  return isHoursBudget(budgetBy) ? `${(amount / 3600).toFixed(1)}h` : formatPlainAmount(amount);
}

/** A rate in minor units as its table shows it, or a dash when the allocation has none. */
export function rateText(minor: number | null): string {
  return minor === null ? '—' : formatPlainAmount(minor);
}

/** The "Edit" and "Remove" buttons of an allocation row, named after what the row allocates. */
export function AllocationRowActions({
  name,
  busy,
  onEdit,
  onRemove,
}: {
  name: string;
  busy: boolean;
  onEdit: () => void;
  onRemove: () => void;
}) {
  return (
    <td className="row-actions">
      <button
        type="button"
        className="button button-quiet"
        aria-label={`Edit ${name}`}
        disabled={busy}
        onClick={onEdit}
      >
        Edit
      </button>
      <button
        type="button"
        className="button button-quiet"
        aria-label={`Remove ${name}`}
        onClick={onRemove}
      >
        Remove
      </button>
    </td>
  );
}

/** A row being edited in place: Escape cancels it, and its last cell saves or cancels. */
export function AllocationEditRow({
  busy,
  onSave,
  onCancel,
  children,
}: {
  busy: boolean;
  onSave: () => void;
  onCancel: () => void;
  children: ReactNode;
}) {
  return (
    <tr
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          onCancel();
        }
      }}
    >
      {children}
      <td className="row-actions">
        <button type="button" className="button button-primary" disabled={busy} onClick={onSave}>
          {busy ? 'Saving…' : 'Save'}
        </button>
        <button type="button" className="button button-quiet" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
      </td>
    </tr>
  );
}
