import { useState } from 'react';
import { errorMessage } from '../../../lib/api/errors';
import { formatDuration, parseDuration } from '../../../lib/format/duration';
import { updateTimeEntry, type TimeEntry } from '../api/timeEntries';
import { elapsedSeconds } from '../rules';
import { DURATION_HINT } from '../timeText';
import { saveOrCancelOnKey } from '../editKeys';
import { FormError } from '../../../components/FormError';
import { InputField } from '../../../components/InputField';

/** "Adjust elapsed": sets a running timer's elapsed time and notes. */
export function AdjustElapsed({
  entry,
  onSaved,
  disabled,
}: {
  entry: TimeEntry;
  onSaved: () => void;
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [duration, setDuration] = useState('');
  const [notes, setNotes] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const openEditor = () => {
    // Read from the clock now, not from the last tick the display happened to get.
    const elapsed = elapsedSeconds(entry.timerStartedAt, Date.now());
    setDuration(formatDuration(Math.round(elapsed / 60) * 60));
    setNotes(entry.notes ?? '');
    setError(null);
    setOpen(true);
  };

  const save = async () => {
    const seconds = parseDuration(duration);
    if (seconds === null) {
      setError(DURATION_HINT);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await updateTimeEntry(entry.id, { hoursSeconds: seconds, notes: notes.trim() || null });
      setOpen(false);
      onSaved();
    } catch (failure) {
      setError(errorMessage(failure, 'Failed to update timer'));
    } finally {
      setSaving(false);
    }
  };

  const onKeyDown = saveOrCancelOnKey(save, () => setOpen(false));

  if (!open) {
    return (
      <button
        type="button"
        className="button button-quiet button-small"
        aria-label="Adjust elapsed time"
        onClick={openEditor}
        disabled={disabled}
      >
        Adjust elapsed
      </button>
    );
  }
  return (
    <div className="adjust-elapsed" role="group" aria-label="Adjust elapsed time">
      <InputField
        label="Elapsed"
        value={duration}
        onChange={(event) => setDuration(event.target.value)}
        onKeyDown={onKeyDown}
        autoFocus
      />
      <InputField
        label="Notes"
        value={notes}
        placeholder="What are you working on?"
        onChange={(event) => setNotes(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <FormError message={error} />
      <div className="row-actions">
        <button
          type="button"
          className="button button-primary button-small"
          onClick={() => void save()}
          disabled={saving}
        >
          {saving ? '…' : 'Save'}
        </button>
        <button type="button" className="button button-small" onClick={() => setOpen(false)}>
          Cancel
        </button>
      </div>
    </div>
  );
}
