import { useId, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';
import { localDate } from '../../../lib/format/dates';
import { useSession } from '../../../lib/session/useSession';
import { isAdminOrManager } from '../../../lib/session/types';
import { Modal } from '../../../components/Modal';
import { refreshFavourites } from '../hooks/useDayData';
import { useGlobalAddTime } from '../hooks/useGlobalAddTime';
import { AddEntryDialog } from './AddEntryDialog';
import '../../time/components/time.css';
import './day.css';

// This dialog is opened from any page, so it offers what it can read for that page's
// person whatever the organisation's display features say.
const EVERYTHING = { workItems: true, budgetWarnings: true };

export interface GlobalAddTimeDialogProps {
  projectId: string;
  onClose: () => void;
}

/** A dialog that says where the form stands, with the actions that apply. */
function StatusDialog({
  message,
  onClose,
  closeLabel,
  onRetry,
}: {
  message: string;
  onClose: () => void;
  closeLabel: string;
  onRetry?: () => void;
}) {
  const messageId = useId();
  return (
    <Modal title="Add entry" onClose={onClose} describedBy={messageId}>
      <p id={messageId}>{message}</p>
      <div className="modal-actions">
        <button
          type="button"
          className="button"
          onClick={onClose}
          data-autofocus={onRetry ? undefined : true}
        >
          {closeLabel}
        </button>
        {onRetry ? (
          <button type="button" className="button button-primary" onClick={onRetry} data-autofocus>
            Try again
          </button>
        ) : null}
      </div>
    </Modal>
  );
}

/**
 * The add-entry form for today with one project chosen, opened over whatever page the
 * person is on. It reads what the form offers first, and says so when that fails or the
 * project can no longer take time.
 */
export function GlobalAddTimeDialog({ projectId, onClose }: GlobalAddTimeDialogProps) {
  const session = useSession();
  const staff = isAdminOrManager(session?.org.role);
  const load = useGlobalAddTime(staff);
  const client = useQueryClient();
  const [today] = useState(() => localDate(new Date()));
  const [prefill] = useState(() => ({ projectId, phaseId: null, activityId: null }));

  // Each state is its own dialog, so focus lands on what that state offers and the
  // dialog's description is read again.
  if (load.status === 'loading')
    return (
      <StatusDialog
        key="loading"
        message="Loading entry form…"
        onClose={onClose}
        closeLabel="Cancel"
      />
    );
  if (load.status === 'failed')
    return (
      <StatusDialog
        key="failed"
        message="Could not load the entry form. Please try again."
        onClose={onClose}
        closeLabel="Cancel"
        onRetry={load.retry}
      />
    );
  if (!load.data.activeProjects.some((project) => project.id === projectId))
    return (
      <StatusDialog
        key="unavailable"
        message="This project is no longer available for time entry."
        onClose={onClose}
        closeLabel="Close"
      />
    );
  return (
    <AddEntryDialog
      data={load.data}
      date={today}
      today={today}
      copyOf={null}
      prefill={prefill}
      features={EVERYTHING}
      quickAdd={null}
      onClose={onClose}
      onSaved={() =>
        void client.invalidateQueries({ queryKey: TIME_ENTRIES_KEY }, { cancelRefetch: false })
      }
      onFavouriteSaved={() => void refreshFavourites(client)}
    />
  );
}
