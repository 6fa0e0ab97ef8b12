import { ChevronLeft, ChevronRight, Lock, Pencil, Play, Square } from 'lucide-react';
import { useState } from 'react';
import { formatDuration, parseDuration } from '../../../lib/format/duration';
import { addDays, startOfWeek } from '../../../lib/format/dates';
import { ConfirmDialog } from '../../../components/Dialogs';
import { deleteTimeEntry, updateTimeEntry, type TimeEntry } from '../../time/api/timeEntries';
import { DurationInput } from '../../time/components/DurationInput';
import { LOCK_MESSAGES, lockReason, projectColourClass } from '../../time/rules';
import { DURATION_HINT, startTimeLabel } from '../../time/timeText';
import { actionError } from '../actionError';
import { dayLabel, loggedSeconds, rangeLabel, reviewRange, type RangeKind } from '../rules';
import { saveOrCancelOnKey } from '../../time/editKeys';
import { FormError } from '../../../components/FormError';
import { InputField } from '../../../components/InputField';

export interface Names {
  project: (id: string) => string | null;
  phase: (projectId: string, id: string | null | undefined) => string | null;
  activity: (id: string | null | undefined) => string | null;
}

export interface ReviewCardProps {
  entries: readonly TimeEntry[];
  running: TimeEntry | null;
  runningElapsed: number;
  kind: RangeKind;
  anchor: string;
  today: string;
  approvalStatusByWeek: Record<string, string>;
  names: Names;
  busy: boolean;
  onKind: (kind: RangeKind) => void;
  onAnchor: (anchor: string) => void;
  onStop: () => void;
  onStartFrom: (entry: TimeEntry) => void;
  onChanged: () => void;
  onError: (message: string) => void;
}

export function ReviewCard(props: ReviewCardProps) {
  const { entries, running, kind, anchor, today, busy } = props;
  const range = reviewRange(kind, anchor, today);
  const inRange = (entry: TimeEntry) =>
    entry.spentDate >= range.from && entry.spentDate <= range.to;
  const rows = entries.filter((entry) => !entry.isRunning && inRange(entry));
  if (running && inRange(running)) rows.push(running);
  const step = kind === 'day' ? 1 : 7;
  const unit = kind === 'day' ? 'day' : 'week';

  return (
    <section className="companion-card review-card" aria-labelledby="review-heading">
      <h2 id="review-heading" className="visually-hidden">
        Review
      </h2>
      <div className="review-top">
        <div className="segmented" role="group" aria-label="Range">
          {(['day', 'week'] as const).map((option) => (
            <button
              key={option}
              type="button"
              aria-pressed={kind === option}
              onClick={() => props.onKind(option)}
            >
              {option === 'day' ? 'Day' : 'This week'}
            </button>
          ))}
        </div>
        <p className="review-total">{formatDuration(loggedSeconds(entries, range))} logged</p>
      </div>
      <div className="review-nav">
        <button
          type="button"
          className="icon-button"
          aria-label={`Previous ${unit}`}
          onClick={() => props.onAnchor(addDays(anchor, -step))}
        >
          <ChevronLeft size={16} aria-hidden />
        </button>
        <p className="review-label" aria-live="polite">
          {rangeLabel(kind, range, today)}
        </p>
        <button
          type="button"
          className="icon-button"
          aria-label={`Next ${unit}`}
          disabled={range.containsToday}
          onClick={() => props.onAnchor(addDays(anchor, step))}
        >
          <ChevronRight size={16} aria-hidden />
        </button>
        {!range.containsToday ? (
          <button type="button" className="link-button" onClick={() => props.onAnchor(today)}>
            Today
          </button>
        ) : null}
      </div>
      {rows.length === 0 ? (
        <p className="review-empty">
          {kind === 'day' ? 'Nothing logged for this day.' : 'Nothing logged for this week.'}
        </p>
      ) : (
        <ul className="entry-list">
          {rows.map((entry) => (
            <EntryRow
              key={entry.id}
              entry={entry}
              {...props}
              locked={lockReason(
                entry,
                props.approvalStatusByWeek[startOfWeek(entry.spentDate, 1)] ?? null,
              )}
              busy={busy}
            />
          ))}
        </ul>
      )}
    </section>
  );
}

function EntryRow({
  entry,
  locked,
  names,
  busy,
  runningElapsed,
  onStop,
  onStartFrom,
  onChanged,
  onError,
}: ReviewCardProps & { entry: TimeEntry; locked: ReturnType<typeof lockReason> }) {
  const [editing, setEditing] = useState(false);
  const projectName = names.project(entry.projectId) ?? '—';
  const phaseName = names.phase(entry.projectId, entry.phaseId);
  const activityName = names.activity(entry.taskId);
  const title = entry.notes?.trim() || activityName || '—';
  let when = dayLabel(entry.spentDate);
  if (entry.isRunning) {
    const started = startTimeLabel(entry.timerStartedAt);
    if (started) when += ` · Started ${started}`;
  } else if (entry.startedTime && entry.endedTime) {
    when += ` · ${entry.startedTime.slice(0, 5)}–${entry.endedTime.slice(0, 5)}`;
  }
  const meta = `${when} · ${projectName} · ${phaseName ? `${phaseName} · ` : ''}${activityName ?? '—'}`;

  return (
    <li className={`entry-row${entry.isRunning ? ' is-running' : ''}`}>
      <span className={`entry-bar ${projectColourClass(entry.projectId)}`} aria-hidden />
      <div className="entry-main">
        <p className="entry-title">{title}</p>
        <p className="entry-meta">{meta}</p>
        {!entry.isRunning ? (
          <p className="entry-flags">
            {locked ? (
              <span className="flag flag-lock">
                <Lock size={12} aria-hidden /> {LOCK_MESSAGES[locked]}
              </span>
            ) : (
              <span className="flag">{entry.billable === false ? 'Non-billable' : 'Billable'}</span>
            )}
            {entry.productive === false ? <span className="flag flag-muted">Excluded</span> : null}
            {entry.paid === false ? <span className="flag flag-muted">Unpaid</span> : null}
          </p>
        ) : null}
        {editing ? (
          <InlineEdit
            entry={entry}
            projectName={projectName}
            onDone={() => {
              setEditing(false);
              onChanged();
            }}
            onCancel={() => setEditing(false)}
            onError={onError}
          />
        ) : null}
      </div>
      <div className="entry-side">
        <span className="entry-duration">
          {formatDuration(entry.isRunning ? runningElapsed : entry.hoursSeconds)}
        </span>
        <span className="entry-buttons">
          {entry.isRunning ? (
            <button
              type="button"
              className="icon-button"
              aria-label={`Stop timer: ${projectName}`}
              disabled={busy}
              onClick={onStop}
            >
              <Square size={14} aria-hidden />
            </button>
          ) : (
            <>
              {!locked ? (
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`Edit entry: ${title}`}
                  aria-expanded={editing}
                  onClick={() => setEditing((open) => !open)}
                >
                  <Pencil size={14} aria-hidden />
                </button>
              ) : null}
              <button
                type="button"
                className="icon-button"
                aria-label={`Start timer from entry: ${projectName}`}
                disabled={busy}
                onClick={() => onStartFrom(entry)}
              >
                <Play size={14} aria-hidden />
              </button>
            </>
          )}
        </span>
      </div>
    </li>
  );
}

function InlineEdit({
  entry,
  projectName,
  onDone,
  onCancel,
  onError,
}: {
  entry: TimeEntry;
  projectName: string;
  onDone: () => void;
  onCancel: () => void;
  onError: (message: string) => void;
}) {
  const [duration, setDuration] = useState(formatDuration(entry.hoursSeconds));
  const [notes, setNotes] = useState(entry.notes ?? '');
  const [date, setDate] = useState(entry.spentDate);
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    const seconds = parseDuration(duration);
    if (seconds === null) return setError(DURATION_HINT);
    if (!date) return setError('Select a date');
    setSaving(true);
    setError(null);
    try {
      await updateTimeEntry(entry.id, {
        hoursSeconds: seconds,
        notes: notes.trim() || null,
        spentDate: date,
      });
      onDone();
    } catch (failure) {
      onError(actionError(failure, 'Failed to save entry'));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    setSaving(true);
    try {
      await deleteTimeEntry(entry.id);
      setConfirming(false);
      onDone();
    } catch (failure) {
      setConfirming(false);
      onError(actionError(failure, 'Failed to delete entry'));
    } finally {
      setSaving(false);
    }
  };

  const onKeyDown = saveOrCancelOnKey(save, onCancel);

  return (
    <div className="inline-edit" role="group" aria-label="Edit entry">
      <DurationInput value={duration} onChange={setDuration} onKeyDown={onKeyDown} />
      <InputField
        label="Notes"
        value={notes}
        onChange={(event) => setNotes(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <InputField
        label="Date"
        type="date"
        value={date}
        onChange={(event) => setDate(event.target.value)}
        onKeyDown={(event) => event.key === 'Escape' && onCancel()}
      />
      <FormError message={error} />
      <div className="row-actions">
        <button
          type="button"
          className="button button-primary button-small"
          disabled={saving}
          onClick={() => void save()}
        >
          {saving ? 'Saving…' : 'Save'}
        </button>
        <button type="button" className="button button-small" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="button button-danger button-small"
          disabled={saving}
          onClick={() => setConfirming(true)}
        >
          Delete
        </button>
      </div>
      {confirming ? (
        <ConfirmDialog
          title="Delete this time entry?"
          body={`This permanently removes ${projectName}'s entry.`}
          confirmLabel="Delete entry"
          busy={saving}
          onCancel={() => setConfirming(false)}
          onConfirm={() => void remove()}
        />
      ) : null}
    </div>
  );
}
