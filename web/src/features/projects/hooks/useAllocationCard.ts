import { useState } from 'react';
import { errorMessage } from '../../../lib/api/errors';

/**
 * The state an allocation card shares between adding, editing one row in place and
 * removing: one error line, one busy flag and the row being edited. Every write reloads
 * the card's list before it counts as done, so the table never shows a row the service
 * did not keep.
 */
export function useAllocationCard<Draft extends { id: string }>(reload: () => Promise<unknown>) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<Draft | null>(null);

  const run = async (action: () => Promise<unknown>, fallback: string) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      await reload();
      return true;
    } catch (failed) {
      setError(errorMessage(failed, fallback));
      return false;
    } finally {
      setBusy(false);
    }
  };

  return {
    error,
    setError,
    busy,
    run,
    editing,
    setEditing,
    startEdit: (draft: Draft) => {
      setError(null);
      setEditing(draft);
    },
    cancelEdit: () => {
      setEditing(null);
      setError(null);
    },
    saveEdit: async (action: () => Promise<unknown>) => {
      if (await run(action, 'Failed to save allocation')) setEditing(null);
    },
  };
}
