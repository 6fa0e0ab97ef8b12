import { useState } from 'react';
import { Modal } from '../../../components/Modal';
import { FormError } from '../../../components/FormError';
import { errorMessage } from '../../../lib/api/errors';
import { stopTimer, type TimeEntry } from '../../time/api/timeEntries';
import { AdjustElapsed } from '../../time/components/AdjustElapsed';
import { TimerDisplay } from '../../time/components/TimerDisplay';
import { useElapsed } from '../../time/hooks/useElapsed';
import { projectColourClass } from '../../time/rules';

/** The running timer, opened from the approval banner so the week can be submitted. */
export function RunningTimerDialog({
  entry,
  projectName,
  phaseName,
  activityName,
  onClose,
  onStopped,
  onAdjusted,
}: {
  entry: TimeEntry;
  projectName: string;
  phaseName: string | null;
  activityName: string;
  onClose: () => void;
  onStopped: () => void;
  onAdjusted: () => void;
}) {
  const elapsed = useElapsed(entry.timerStartedAt);
  const [stopping, setStopping] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A stop in flight keeps the dialog open so its outcome is seen.
  const close = () => {
    if (!stopping) onClose();
  };

  const stop = async () => {
    if (stopping) return;
    setStopping(true);
    setError(null);
    try {
      await stopTimer();
      onStopped();
    } catch (failure) {
      setError(errorMessage(failure, 'Failed to stop timer'));
      setStopping(false);
    }
  };

  return (
    <Modal title="Running timer" onClose={close} onEscape={() => !stopping}>
      <TimerDisplay
        projectName={projectName}
        phaseName={phaseName}
        activityName={activityName}
        colourClass={projectColourClass(entry.projectId)}
        elapsed={elapsed}
        startedAt={entry.timerStartedAt}
        notes={entry.notes}
        onStop={() => void stop()}
        busy={stopping}
        size="compact"
        focusStop
      />
      <AdjustElapsed entry={entry} onSaved={onAdjusted} disabled={stopping} />
      <FormError message={error} />
      <div className="modal-actions">
        <button type="button" className="button" disabled={stopping} onClick={close}>
          Close
        </button>
      </div>
    </Modal>
  );
}
