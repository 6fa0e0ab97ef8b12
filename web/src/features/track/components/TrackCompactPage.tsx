import { GripVertical, Settings, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { API_ORIGIN } from '../../../lib/config';
import { localDate } from '../../../lib/format/dates';
import {
  currentSurface,
  invokeQuietly,
  listenNative,
  openExternal,
} from '../../../lib/native/bridge';
import {
  readDisplayedFavourites,
  readIdleMinutes,
  writeDisplayedFavourites,
} from '../../../lib/native/preferences';
import { useFeatures } from '../../../lib/session/FeatureSettings';
import { signOut } from '../../../lib/session/session';
import { readSession } from '../../../lib/session/store';
import { Banner } from '../../chrome/components/PageChrome';
import { UpdateLink, UpdatePrompt } from '../../native/components/UpdatePrompt';
import { useUpdater } from '../../native/hooks/useUpdater';
import {
  startTimer,
  stopTimer,
  updateTimeEntry,
  type Favourite,
  type TimeEntry,
  type TimerStart,
} from '../../time/api/timeEntries';
import { AdjustElapsed } from '../../time/components/AdjustElapsed';
import { TimerDisplay } from '../../time/components/TimerDisplay';
import { useElapsed } from '../../time/hooks/useElapsed';
import { projectColourClass } from '../../time/rules';
import { actionError } from '../actionError';
import { replayTimerStop, rowLogEntry, rowTimerStart } from '../api/companion';
import { useCompanionData } from '../hooks/useCompanionData';
import { useOneAction } from '../hooks/useOneAction';
import { useOutbox } from '../hooks/useOutbox';
import {
  displayedFavourites,
  idleCorrections,
  effectiveSelection,
  idlePeriodSeconds,
  idleSecondsFromEvent,
  idleSince,
  idleText,
  reviewRange,
  runningFavourite,
  runningLabel,
  trayRecents,
  type RangeKind,
} from '../rules';
import { EntryForm } from './EntryForm';
import { FavouritesCard, FavouritesManager } from './FavouritesCard';
import { ReviewCard, type Names } from './ReviewCard';
import { SettingsPanel } from './SettingsPanel';
import './track.css';

const TITLE = 'Quillet Time';
const DISCARD_FAILED = 'Failed to discard idle time';

/**
 * An idle question and how far discarding it got. Each step that succeeded is kept, so
 * a retry after a failure goes on from the step that failed and never repeats one.
 */
interface IdleQuestion {
  /** The last input, in ms since the epoch. */
  since: number;
  /** The first "Discard idle time": the idle period ends there. */
  answeredAt: number | null;
  /** The timer to start again, as it was when the discard began. */
  resume: Omit<TimerStart, 'spentDate'> | null;
  stopped: TimeEntry | null;
  corrected: boolean;
}

/** The companion: the whole desktop window, and `/track?compact=1` in a browser. */
export function TrackCompactPage() {
  const navigate = useNavigate();
  const surface = useMemo(() => currentSurface(), []);
  const desktop = surface.name === 'desktop-popover';
  const features = useFeatures();
  const userId = readSession()?.user.id;
  const [today, setToday] = useState(() => localDate(new Date()));
  const [kind, setKind] = useState<RangeKind>('day');
  const [anchor, setAnchor] = useState(today);
  const range = useMemo(() => reviewRange(kind, anchor, today), [kind, anchor, today]);
  const { data, loading, loadError, setLoadError, refresh, showTimer, showFavourite } =
    useCompanionData({
      range,
      today,
      userId,
      enabled: features.enabled,
    });
  const [selection, setSelection] = useState<string[] | null>(readDisplayedFavourites);
  const [idleMinutes, setIdleMinutes] = useState(readIdleMinutes);
  const [idle, setIdleState] = useState<IdleQuestion | null>(null);
  const idleRef = useRef<IdleQuestion | null>(null);
  const setIdle = useCallback((next: IdleQuestion | null) => {
    idleRef.current = next;
    setIdleState(next);
  }, []);
  const { busy, exclusive } = useOneAction();
  const [error, setError] = useState<string | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [managerOpen, setManagerOpen] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const outbox = useOutbox((operation) => {
    if (operation.kind === 'timer_start') return rowTimerStart(operation.payload, operation.id);
    if (operation.kind === 'log_entry') return rowLogEntry(operation.payload, operation.id);
    return replayTimerStop(operation.payload, operation.id);
  });
  const updater = useUpdater();

  // The day rolls over while the companion stays open for hours.
  useEffect(() => {
    const timer = window.setInterval(() => setToday(localDate(new Date())), 60_000);
    return () => window.clearInterval(timer);
  }, []);

  useEffect(() => {
    document.title = TITLE;
    if (desktop) invokeQuietly('window:set_title', { title: TITLE });
  }, [desktop]);

  const running = data.entries.find((entry) => entry.isRunning) ?? null;
  const elapsed = useElapsed(running?.timerStartedAt);
  const displayed = useMemo(
    () => displayedFavourites(data.favourites, selection),
    [data.favourites, selection],
  );
  const runningFav = runningFavourite(displayed, running);

  const names: Names = useMemo(() => {
    const projects = new Map(data.projects.map((project) => [project.id, project.name]));
    const activities = new Map(data.activities.map((activity) => [activity.id, activity.name]));
    return {
      project: (id) => projects.get(id) ?? null,
      activity: (id) => (id ? (activities.get(id) ?? null) : null),
      phase: (projectId, id) =>
        id
          ? (data.phasesByProject[projectId]?.find((phase) => phase.id === id)?.name ?? null)
          : null,
    };
  }, [data.projects, data.activities, data.phasesByProject]);

  const label = running
    ? runningLabel(running, {
        projectName: names.project(running.projectId),
        phaseName: names.phase(running.projectId, running.phaseId),
        taskName: names.activity(running.taskId),
      })
    : null;

  // The tray mirrors the timer; only after the first load so it never flashes "stopped".
  useEffect(() => {
    if (!desktop || loading) return;
    invokeQuietly('timer_set_recording', { recording: label !== null, label });
  }, [desktop, loading, label]);

  const recentsText = JSON.stringify(trayRecents(displayed));
  useEffect(() => {
    if (!desktop || loading) return;
    invokeQuietly('timer_set_recents', { items: JSON.parse(recentsText) as unknown });
  }, [desktop, loading, recentsText]);

  const act = useCallback(
    async (action: () => Promise<unknown>, fallback?: string) => {
      let succeeded = false;
      await exclusive(async () => {
        setError(null);
        try {
          await action();
          succeeded = true;
        } catch (failure) {
          setError(actionError(failure, fallback));
        } finally {
          void refresh();
        }
      });
      return succeeded;
    },
    [exclusive, refresh],
  );

  const stop = useCallback(() => act(async () => showTimer(await stopTimer())), [act, showTimer]);

  const startFavourite = useCallback(
    (favourite: Favourite) =>
      act(async () =>
        showTimer(
          await startTimer({
            projectId: favourite.projectId,
            taskId: favourite.taskId,
            phaseId: favourite.phaseId,
            spentDate: localDate(new Date()),
            billable: favourite.billable,
            notes: favourite.notes ?? null,
            ...(favourite.defaultDurationSeconds !== null &&
            favourite.defaultDurationSeconds !== undefined
              ? { hoursSeconds: favourite.defaultDurationSeconds }
              : {}),
          }),
        ),
      ),
    [act, showTimer],
  );

  const startFromEntry = (entry: TimeEntry) =>
    act(async () =>
      showTimer(
        await startTimer({
          projectId: entry.projectId,
          taskId: entry.taskId ?? '',
          phaseId: entry.phaseId ?? null,
          spentDate: localDate(new Date()),
          notes: entry.notes ?? null,
        }),
      ),
    );

  // Stop, cut the idle period from the end of the stopped entry, start again. A failure
  // keeps the prompt and the steps already done, and the next try continues from there.
  const discardIdle = () =>
    act(async () => {
      const asked = idleRef.current;
      if (!asked) return;
      let question: IdleQuestion = {
        ...asked,
        answeredAt: asked.answeredAt ?? Date.now(),
        resume:
          asked.resume ??
          (running
            ? {
                projectId: running.projectId,
                taskId: running.taskId ?? '',
                phaseId: running.phaseId ?? null,
                billable: running.billable,
                notes: running.notes ?? null,
              }
            : null),
      };
      const progress = (changes: Partial<IdleQuestion>) => {
        question = { ...question, ...changes };
        // The question may have gone with its timer; a late step does not bring it back.
        if (idleRef.current) setIdle(question);
      };
      progress({});
      if (!question.resume) return;
      if (!question.stopped) progress({ stopped: await stopTimer() });
      const stopped = question.stopped as TimeEntry;
      if (!question.corrected) {
        const idleFor = idlePeriodSeconds(question.since, question.answeredAt as number);
        // Each correction sets an absolute duration, so a retry may send them all again.
        for (const piece of idleCorrections([stopped, ...(stopped.continuations ?? [])], idleFor)) {
          await updateTimeEntry(piece.id, { hoursSeconds: piece.hoursSeconds });
        }
        progress({ corrected: true });
      }
      showTimer(await startTimer({ ...question.resume, spentDate: localDate(new Date()) }));
      setIdle(null);
    }, DISCARD_FAILED);

  // Tray and idle events act on the latest state, whenever they arrive.
  // They go through the same one-action guard as the buttons, so two quick tray clicks
  // never run side by side.
  const latest = useRef({ running, displayed, stop, startFavourite, idleMinutes });
  useEffect(() => {
    latest.current = { running, displayed, stop, startFavourite, idleMinutes };
  });
  useEffect(() => {
    if (!desktop) return;
    const ends = [
      listenNative('idle-detected', (payload) => {
        const seconds = idleSecondsFromEvent(payload, latest.current.idleMinutes);
        // A question still open already counts the time since its own last input.
        if (seconds === null || idleRef.current) return;
        setIdle({
          since: idleSince(Date.now(), seconds),
          answeredAt: null,
          resume: null,
          stopped: null,
          corrected: false,
        });
      }),
      listenNative('tray-toggle-timer', () => {
        if (latest.current.running) void latest.current.stop();
      }),
      listenNative('tray-resume-latest', () => {
        const first = latest.current.displayed.find((favourite) => !favourite.unavailableReason);
        if (first) void latest.current.startFavourite(first);
      }),
      listenNative('tray-resume-recent', (payload) => {
        const favourite = latest.current.displayed.find((candidate) => candidate.id === payload);
        if (favourite && !favourite.unavailableReason)
          void latest.current.startFavourite(favourite);
      }),
    ];
    return () => ends.forEach((end) => end());
  }, [desktop, setIdle]);

  // The question only makes sense for the timer it was asked about, or one a discard
  // has already stopped.
  const discardUnderWay = idle?.stopped != null;
  useEffect(() => {
    if (!loading && !running && !discardUnderWay) setIdle(null);
  }, [loading, running, discardUnderWay, setIdle]);

  const idleClock = useElapsed(
    idle && idle.answeredAt === null ? new Date(idle.since).toISOString() : null,
  );
  const idleFor = idle
    ? idle.answeredAt === null
      ? idleClock
      : idlePeriodSeconds(idle.since, idle.answeredAt)
    : 0;

  const keepRef = useRef<HTMLButtonElement>(null);
  const idleShown = idle !== null && (running !== null || discardUnderWay);
  useEffect(() => {
    if (!idleShown) return;
    keepRef.current?.focus();
    keepRef.current?.scrollIntoView?.({ block: 'nearest' });
  }, [idleShown]);

  const storeSelection = (ids: string[]) => {
    writeDisplayedFavourites(ids);
    setSelection(readDisplayedFavourites());
  };

  const onFavouriteSaved = (favourite: Favourite) => {
    showFavourite(favourite);
    storeSelection([favourite.id, ...effectiveSelection(data.favourites, selection)]);
    void refresh();
  };

  const leave = async () => {
    await signOut();
    navigate('/login', { replace: true });
  };

  const dragStart = (event: React.MouseEvent) => {
    if (!desktop || event.button !== 0) return;
    if ((event.target as HTMLElement).closest('button')) return;
    invokeQuietly('window:start_dragging');
  };

  const outcomesMessages = outbox.rejectedMessages;

  return (
    <div className="companion" data-surface={surface.name}>
      <header
        className="companion-header"
        onMouseDown={dragStart}
        title={desktop ? 'Drag to move window' : undefined}
      >
        {desktop ? <GripVertical size={16} aria-hidden className="companion-grip" /> : null}
        <h1 className="visually-hidden">Track time</h1>
        <p className="companion-status" role="status">
          {running ? (
            <>
              <span className="pulse-dot" aria-hidden /> Recording
            </>
          ) : (
            'No timer running'
          )}
        </p>
        <span className="companion-header-buttons">
          <button
            type="button"
            className="icon-button"
            aria-label="Settings"
            aria-expanded={settingsOpen}
            onClick={() => setSettingsOpen((open) => !open)}
          >
            <Settings size={16} aria-hidden />
          </button>
          {desktop ? (
            <button
              type="button"
              className="icon-button"
              aria-label="Close window"
              title="Close (stays in tray)"
              onClick={() => invokeQuietly('window:hide')}
            >
              <X size={16} aria-hidden />
            </button>
          ) : null}
        </span>
      </header>

      <main className="companion-body">
        {settingsOpen ? (
          <SettingsPanel
            surface={surface}
            onClose={() => setSettingsOpen(false)}
            onSignOut={() => void leave()}
            onIdleMinutes={setIdleMinutes}
          />
        ) : (
          <>
            {loadError ? (
              <Banner variant="danger" onDismiss={() => setLoadError(null)}>
                {loadError}
              </Banner>
            ) : null}
            {error ? (
              <Banner variant="danger" onDismiss={() => setError(null)}>
                {error}
              </Banner>
            ) : null}
            {outcomesMessages.length > 0 ? (
              <Banner variant="warning" onDismiss={outbox.clearOutcomes}>
                {outcomesMessages.join(' · ')}
              </Banner>
            ) : null}
            {idleShown ? (
              <div className="banner banner-warning idle-prompt" role="alert">
                <p>You’ve been idle for {idleText(idleFor)}. Keep this time, or discard it?</p>
                <div className="row-actions">
                  <button
                    ref={keepRef}
                    type="button"
                    className="button button-small"
                    disabled={busy}
                    onClick={() => setIdle(null)}
                  >
                    Keep
                  </button>
                  <button
                    type="button"
                    className="button button-danger button-small"
                    disabled={busy}
                    onClick={() => void discardIdle()}
                  >
                    {busy ? 'Discarding…' : 'Discard idle time'}
                  </button>
                </div>
              </div>
            ) : null}
            {loading ? (
              <div className="companion-loading" role="status" aria-label="Loading…">
                <span />
                <span />
                <span />
              </div>
            ) : (
              <>
                {running ? (
                  <section className="companion-card running-card" aria-label="Running timer">
                    <TimerDisplay
                      size="compact"
                      showRecordingLabel={false}
                      projectName={names.project(running.projectId) ?? '—'}
                      phaseName={names.phase(running.projectId, running.phaseId)}
                      activityName={names.activity(running.taskId) ?? '—'}
                      colourClass={projectColourClass(running.projectId)}
                      elapsed={elapsed}
                      startedAt={running.timerStartedAt}
                      notes={running.notes}
                      onStop={() => void stop()}
                      busy={busy}
                      focusStop
                    />
                    <AdjustElapsed entry={running} disabled={busy} onSaved={() => void refresh()} />
                  </section>
                ) : null}
                <FavouritesCard
                  favourites={data.favourites}
                  displayed={displayed}
                  running={runningFav}
                  busy={busy}
                  formOpen={formOpen}
                  focusAddTime={!running && !formOpen && !idleShown}
                  onStart={(favourite) => void startFavourite(favourite)}
                  onManage={() => setManagerOpen(true)}
                  onToggleForm={() => setFormOpen((open) => !open)}
                >
                  {formOpen ? (
                    <EntryForm
                      data={data}
                      displayed={displayed}
                      initialDate={anchor}
                      today={today}
                      busy={busy}
                      exclusive={exclusive}
                      onClose={() => setFormOpen(false)}
                      onSaved={() => void refresh()}
                      onFavouriteSaved={onFavouriteSaved}
                    />
                  ) : null}
                </FavouritesCard>
                <ReviewCard
                  entries={data.entries}
                  running={running}
                  runningElapsed={elapsed}
                  kind={kind}
                  anchor={anchor}
                  today={today}
                  approvalStatusByWeek={data.approvalStatusByWeek}
                  names={names}
                  busy={busy}
                  onKind={setKind}
                  onAnchor={setAnchor}
                  onStop={() => void stop()}
                  onStartFrom={(entry) => void startFromEntry(entry)}
                  onChanged={() => void refresh()}
                  onError={setError}
                />
              </>
            )}
          </>
        )}
      </main>

      <footer className="companion-footer">
        <span className={`sync-pill sync-${outbox.status.kind}`} role="status">
          {outbox.status.text}
        </span>
        {desktop ? <UpdateLink controller={updater} /> : null}
        <a
          href={`${API_ORIGIN}/day`}
          className="companion-link"
          onClick={(event) => {
            event.preventDefault();
            void openExternal(`${API_ORIGIN}/day`);
          }}
        >
          Open Quillet Time
        </a>
      </footer>
      {managerOpen ? (
        <FavouritesManager
          favourites={data.favourites}
          selection={effectiveSelection(data.favourites, selection)}
          onChange={storeSelection}
          onAdd={() => {
            setManagerOpen(false);
            setFormOpen(true);
          }}
          onClose={() => setManagerOpen(false)}
        />
      ) : null}
      {desktop ? <UpdatePrompt controller={updater} /> : null}
    </div>
  );
}
