import { useState } from 'react';
import { Copy, Pencil, Play, Square, Trash2 } from 'lucide-react';
import { formatDuration, parseDuration } from '../../../lib/format/duration';
import type { TimeEntry, TimeEntryChanges } from '../../time/api/timeEntries';
import { saveOrCancelOnKey } from '../../time/editKeys';
import { projectColourClass } from '../../time/rules';
import { DURATION_HINT } from '../../time/timeText';
import { FormError } from '../../../components/FormError';
import { entryActionTarget, entryMeta, entryTitle } from '../rules';

export interface RowNames {
  projectName: string;
  phaseName: string | null;
  activityName: string | null;
  activityLabel: string;
}

export interface EntryRowProps {
  entry: TimeEntry;
  names: RowNames;
  /** The ticking elapsed time; used only for the running entry. */
  elapsed: number;
  editing: boolean;
  timerRunning: boolean;
  resuming: boolean;
  stopping: boolean;
  onEdit: () => void;
  onCancelEdit: () => void;
  /** Resolves true when the change was saved. */
  onSave: (changes: TimeEntryChanges) => Promise<boolean>;
  onCopy: () => void;
  onResume: () => void;
  onStop: () => void;
  onDelete: () => void;
}

export function EntryRow({
  entry,
  names,
  elapsed,
  editing,
  timerRunning,
  resuming,
  stopping,
  onEdit,
  onCancelEdit,
  onSave,
  onCopy,
  onResume,
  onStop,
  onDelete,
}: EntryRowProps) {
  const seconds = entry.isRunning ? elapsed : entry.hoursSeconds;
  const title = entryTitle(entry, names.activityName);
  const target = entryActionTarget(names);
  return (
    <li className={`day-entry ${projectColourClass(entry.projectId)}`}>
      <span className="day-entry-bar" aria-hidden />
      <div className="day-entry-main">
        <p className="day-entry-title">
          {title}
          {entry.invoiceId ? <span className="badge">Inv</span> : null}
        </p>
        <p className="day-entry-meta">{entryMeta(entry, names)}</p>
        {editing ? (
          <InlineEditor
            entry={entry}
            seconds={seconds}
            target={target}
            onSave={onSave}
            onCancel={onCancelEdit}
          />
        ) : null}
      </div>
      <div className="day-entry-side">
        <span className="day-entry-duration">{formatDuration(seconds)}</span>
        {entry.isRunning ? (
          <span className="badge badge-recording">
            <span className="pulse-dot" aria-hidden /> Recording
          </span>
        ) : (
          <>
            <span className="badge">{entry.billable ? 'Billable' : 'Non-billable'}</span>
            {entry.productive === false ? <span className="badge">Excluded</span> : null}
            {entry.paid === false ? <span className="badge">Unpaid</span> : null}
          </>
        )}
      </div>
      <div className="day-entry-actions">
        {entry.isRunning ? (
          <>
            <button
              type="button"
              className="icon-button"
              aria-label={`Edit entry: ${target}`}
              onClick={onEdit}
            >
              <Pencil size={16} aria-hidden />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label="Stop timer"
              title="Stop timer"
              disabled={stopping}
              onClick={onStop}
            >
              <Square size={16} aria-hidden />
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="icon-button"
              aria-label={`Copy entry: ${target}`}
              title="Create a new entry without changing the original"
              onClick={onCopy}
            >
              <Copy size={16} aria-hidden />
            </button>
            {entry.timerStartedAt ? (
              <button
                type="button"
                className="icon-button"
                aria-label={`Resume timer: ${target}`}
                title={
                  resuming
                    ? 'Starting timer…'
                    : timerRunning
                      ? 'A timer is already running'
                      : 'Start a new timer without changing the original'
                }
                disabled={timerRunning || resuming}
                onClick={onResume}
              >
                <Play size={16} aria-hidden />
              </button>
            ) : null}
            <button
              type="button"
              className="icon-button"
              aria-label={`Edit entry: ${target}`}
              onClick={onEdit}
            >
              <Pencil size={16} aria-hidden />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={`Delete entry: ${target}`}
              onClick={onDelete}
            >
              <Trash2 size={16} aria-hidden />
            </button>
          </>
        )}
      </div>
    </li>
  );
}

function InlineEditor({
  entry,
  seconds,
  target,
  onSave,
  onCancel,
}: {
  entry: TimeEntry;
  seconds: number;
  target: string;
  onSave: (changes: TimeEntryChanges) => Promise<boolean>;
  onCancel: () => void;
}) {
  const [hours, setHours] = useState(() => formatDuration(seconds));
  const [notes, setNotes] = useState(entry.notes ?? '');
  const [saving, setSaving] = useState(false);
  const [invalid, setInvalid] = useState(false);

  const save = async () => {
    if (saving) return;
    // The shared rule reads "1.5" and "1:30" alike; anything else sends nothing.
    const parsed = parseDuration(hours);
    if (parsed === null) {
      setInvalid(true);
      return;
    }
    setInvalid(false);
    setSaving(true);
    const saved = await onSave({ hoursSeconds: parsed, notes: notes.trim() || null });
    if (!saved) setSaving(false);
  };
  const onKey = saveOrCancelOnKey(save, onCancel);

  return (
    <div className="day-entry-editor" role="group" aria-label={`Edit ${target}`}>
      <label className="field">
        <span className="field-label">Hours</span>
        <input
          value={hours}
          placeholder="h:mm"
          inputMode="decimal"
          aria-invalid={invalid || undefined}
          autoFocus
          onChange={(event) => setHours(event.target.value)}
          onKeyDown={onKey}
        />
      </label>
      <label className="field">
        <span className="field-label">Notes</span>
        <input value={notes} onChange={(event) => setNotes(event.target.value)} onKeyDown={onKey} />
      </label>
      <div className="form-actions">
        <button
          type="button"
          className="button button-primary"
          disabled={saving}
          onClick={() => void save()}
        >
          {saving ? '…' : 'Save'}
        </button>
        <button type="button" className="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
      <FormError message={invalid ? DURATION_HINT : null} />
    </div>
  );
}
