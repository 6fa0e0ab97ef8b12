import { useCallback, useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { errorMessage } from '../../../lib/api/errors';
import { addDays, localDate } from '../../../lib/format/dates';
import { formatDuration } from '../../../lib/format/duration';
import { useFeatures } from '../../../lib/session/FeatureSettings';
import { useSession } from '../../../lib/session/useSession';
import { isAdminOrManager } from '../../../lib/session/types';
import { useClockPreferences } from '../../../hooks/useClockPreferences';
import { ClockDisplay } from '../../../components/ClockDisplay';
import { ConfirmDialog } from '../../../components/Dialogs';
import { Banner, PageBody } from '../../../components/PageChrome';
import {
  deleteTimeEntry,
  startTimer,
  stopTimer,
  updateTimeEntry,
  type TimeEntry,
  type TimeEntryChanges,
} from '../../time/api/timeEntries';
import { TimerDisplay } from '../../time/components/TimerDisplay';
import { useElapsed } from '../../time/hooks/useElapsed';
import { projectColourClass, UNKNOWN_PROJECT_NAME } from '../../time/rules';
import { useDayData, type DayData } from '../hooks/useDayData';
import { dayHeading, dayTotals, entryActivityLabel, entryTitle, type EntryPrefill } from '../rules';
import { AddEntryDialog } from './AddEntryDialog';
import { EntryRow, type RowNames } from './EntryRow';
import { ManageFavouritesDialog } from './ManageFavouritesDialog';
import '../../time/components/time.css';
import './day.css';

function rowNames(entry: TimeEntry, data: DayData): RowNames {
  const activityName = (entry.taskId && data.activitiesById.get(entry.taskId)?.name) || null;
  return {
    projectName: data.projectsById.get(entry.projectId)?.name ?? UNKNOWN_PROJECT_NAME,
    phaseName: (entry.phaseId && data.phasesById.get(entry.phaseId)?.name) || null,
    activityName,
    activityLabel: entryActivityLabel(entry, activityName),
  };
}

/** The prefill an add-time link put in the address, if any. */
function prefillFrom(params: URLSearchParams): EntryPrefill | null {
  const projectId = params.get('addProject');
  if (!projectId) return null;
  return { projectId, phaseId: params.get('addPhase'), activityId: params.get('addActivity') };
}

type Dialog =
  { kind: 'add'; prefill: EntryPrefill | null } | { kind: 'copy'; entry: TimeEntry } | null;

export function DayPage() {
  const session = useSession();
  const { enabled } = useFeatures();
  const clock = useClockPreferences(session?.user.id);
  const [today, setToday] = useState(() => localDate(new Date()));
  const [date, setDate] = useState(today);
  const staff = isAdminOrManager(session?.org.role);
  const { data, loading, loadError, reloadEntries, reloadFavourites } = useDayData(
    date,
    session?.user.id,
    staff,
  );

  const [params, setParams] = useSearchParams();
  const [dialog, setDialog] = useState<Dialog>(() => {
    const prefill = prefillFrom(params);
    return prefill ? { kind: 'add', prefill } : null;
  });
  const [managing, setManaging] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<TimeEntry | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [resumingId, setResumingId] = useState<string | null>(null);
  const [stopping, setStopping] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);

  // A prefill in the address opens the dialog once; the address then forgets it.
  useEffect(() => {
    const prefill = prefillFrom(params);
    if (!prefill) return;
    setDialog({ kind: 'add', prefill });
    setParams(
      (current) => {
        const next = new URLSearchParams(current);
        for (const name of ['addProject', 'addPhase', 'addActivity']) next.delete(name);
        return next;
      },
      { replace: true },
    );
  }, [params, setParams]);

  // The page left open past midnight still knows which day is today.
  useEffect(() => {
    const timer = window.setInterval(() => setToday(localDate(new Date())), 60_000);
    return () => window.clearInterval(timer);
  }, []);

  const running = data.running;
  const elapsed = useElapsed(running?.timerStartedAt ?? null);
  const totals = dayTotals(data.stopped, running, elapsed);
  const heading = dayHeading(date, today);
  const entries = running ? [...data.stopped, running] : data.stopped;

  const act = useCallback(
    async (action: () => Promise<unknown>, fallback: string): Promise<boolean> => {
      setActionError(null);
      try {
        await action();
        await reloadEntries();
        return true;
      } catch (failure) {
        setActionError(errorMessage(failure, fallback));
        return false;
      }
    },
    [reloadEntries],
  );

  const stop = async () => {
    if (stopping) return;
    setStopping(true);
    await act(() => stopTimer(), 'Failed to stop timer');
    setStopping(false);
  };

  const resume = async (entry: TimeEntry) => {
    if (running || resumingId) return;
    setResumingId(entry.id);
    await act(
      () =>
        startTimer({
          projectId: entry.projectId,
          taskId: entry.taskId ?? '',
          phaseId: entry.phaseId ?? null,
          workItemId: entry.workItemId ?? null,
          notes: entry.notes ?? null,
          spentDate: today,
        }),
      'Failed to resume timer',
    );
    setResumingId(null);
  };

  const save = async (entry: TimeEntry, changes: TimeEntryChanges) => {
    const saved = await act(() => updateTimeEntry(entry.id, changes), 'Failed to save entry');
    if (saved) setEditingId(null);
    return saved;
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    setDeleteBusy(true);
    await act(() => deleteTimeEntry(deleting.id), 'Failed to delete entry');
    setDeleteBusy(false);
    setDeleting(null);
  };

  const openAdd = () => setDialog({ kind: 'add', prefill: null });
  const addButton = (
    <button type="button" className="button button-primary" onClick={openAdd}>
      Add entry
    </button>
  );
  const count = entries.length;

  return (
    <PageBody>
      <header className="day-header">
        <button
          type="button"
          className="icon-button"
          aria-label="Previous day"
          onClick={() => setDate((current) => addDays(current, -1))}
        >
          <ChevronLeft size={18} aria-hidden />
        </button>
        <div className="day-heading">
          <h1>{heading.title}</h1>
          {heading.subtitle ? <p className="day-subtitle">{heading.subtitle}</p> : null}
        </div>
        <button
          type="button"
          className="icon-button"
          aria-label="Next day"
          onClick={() => setDate((current) => addDays(current, 1))}
        >
          <ChevronRight size={18} aria-hidden />
        </button>
        {date !== today ? (
          <button type="button" className="button" onClick={() => setDate(today)}>
            Today
          </button>
        ) : null}
      </header>

      {loadError ? <Banner variant="danger">{loadError}</Banner> : null}

      <section className="day-hero" aria-label="Timer and totals">
        <div className="day-hero-card">
          {running ? (
            <TimerDisplay
              projectName={rowNames(running, data).projectName}
              phaseName={rowNames(running, data).phaseName}
              activityName={rowNames(running, data).activityLabel}
              colourClass={projectColourClass(running.projectId)}
              elapsed={elapsed}
              startedAt={running.timerStartedAt}
              notes={running.notes}
              onStop={() => void stop()}
              busy={stopping}
              clockPreferences={clock}
            />
          ) : (
            <div className="day-idle">
              <p className="timer-eyebrow">No timer running</p>
              <p className="day-idle-title">Ready when you are</p>
              <p className="hint">Start a timer or add a completed entry.</p>
              {addButton}
            </div>
          )}
        </div>
        <div className="day-hero-card day-totals" aria-label="Day totals" role="group">
          <p className="timer-eyebrow">Today</p>
          <p className="timer-clock">
            <ClockDisplay seconds={totals.productive} preferences={clock} />
          </p>
          {totals.productive > 0 ? (
            <p className="hint">
              Billable {formatDuration(totals.billable)} · Non-billable{' '}
              {formatDuration(totals.nonBillable)}
            </p>
          ) : null}
          {totals.excluded > 0 ? (
            <p className="hint">Excluded {formatDuration(totals.excluded)}</p>
          ) : null}
          {running ? (
            <p className="hint">
              {formatDuration(totals.stoppedProductive)} logged · timer running
            </p>
          ) : null}
        </div>
      </section>

      {actionError ? (
        <Banner variant="danger" onDismiss={() => setActionError(null)}>
          {actionError}
        </Banner>
      ) : null}

      <section className="day-list" aria-labelledby="day-list-heading">
        <div className="day-list-header">
          <h2 id="day-list-heading">
            Today · {count} {count === 1 ? 'entry' : 'entries'}
          </h2>
          {addButton}
        </div>
        {loading && count === 0 ? (
          <ul className="day-skeleton" aria-busy="true" aria-label="Loading entries">
            {[0, 1, 2, 3, 4].map((row) => (
              <li key={row} className="day-skeleton-row" />
            ))}
          </ul>
        ) : count === 0 ? (
          <div className="empty-state">
            <h3>Nothing logged yet</h3>
            <p>Add a completed entry or start a timer to begin tracking today.</p>
            {addButton}
          </div>
        ) : (
          <ul className="day-entries">
            {entries.map((entry) => (
              <EntryRow
                key={entry.id}
                entry={entry}
                names={rowNames(entry, data)}
                elapsed={elapsed}
                editing={editingId === entry.id}
                timerRunning={running !== null}
                resuming={resumingId === entry.id}
                stopping={stopping}
                onEdit={() => setEditingId(entry.id)}
                onCancelEdit={() => setEditingId(null)}
                onSave={(changes) => save(entry, changes)}
                onCopy={() => setDialog({ kind: 'copy', entry })}
                onResume={() => void resume(entry)}
                onStop={() => void stop()}
                onDelete={() => setDeleting(entry)}
              />
            ))}
          </ul>
        )}
      </section>

      {dialog && !loading ? (
        <AddEntryDialog
          data={data}
          date={date}
          today={today}
          copyOf={dialog.kind === 'copy' ? dialog.entry : null}
          prefill={dialog.kind === 'add' ? dialog.prefill : null}
          features={{
            workItems: enabled('smartsheet.sheet_tracking'),
            budgetWarnings: enabled('budget_warnings'),
          }}
          quickAdd={{ favourites: data.favourites, onManageFavourites: () => setManaging(true) }}
          onClose={() => setDialog(null)}
          onSaved={() => void reloadEntries()}
          onFavouriteSaved={() => void reloadFavourites()}
        />
      ) : null}
      {managing ? (
        <ManageFavouritesDialog
          favourites={data.favourites}
          onClose={() => setManaging(false)}
          onChanged={reloadFavourites}
        />
      ) : null}
      {deleting ? (
        <ConfirmDialog
          title="Delete this entry?"
          body={`This removes ${entryTitle(deleting, rowNames(deleting, data).activityName)} (${formatDuration(deleting.hoursSeconds)}). This can’t be undone.`}
          confirmLabel="Delete"
          busy={deleteBusy}
          onCancel={() => setDeleting(null)}
          onConfirm={() => void confirmDelete()}
        />
      ) : null}
    </PageBody>
  );
}
