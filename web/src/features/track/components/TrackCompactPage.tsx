import { GripVertical, Settings, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { API_ORIGIN } from '../../../lib/config';
import { localDate } from '../../../lib/format/dates';
import { currentSurface, invokeQuietly, openExternal } from '../../../lib/native/bridge';
import {
  readDisplayedFavourites,
  readIdleMinutes,
  writeDisplayedFavourites,
} from '../../../lib/native/preferences';
import { useFeatures } from '../../../lib/session/FeatureSettings';
import { signOut } from '../../../lib/session/session';
import { readSession } from '../../../lib/session/store';
import { Banner } from '../../../components/PageChrome';
import { UpdateLink, UpdatePrompt } from '../../../components/UpdatePrompt';
import { useUpdater } from '../../../hooks/useUpdater';
import type { Favourite } from '../../time/api/timeEntries';
import { AdjustElapsed } from '../../time/components/AdjustElapsed';
import { TimerDisplay } from '../../time/components/TimerDisplay';
import { useElapsed } from '../../time/hooks/useElapsed';
import { projectColourClass } from '../../time/rules';
import { replayTimerStop, rowLogEntry, rowTimerStart } from '../api/companion';
import { useCompanionData } from '../hooks/useCompanionData';
import { useIdlePrompt } from '../hooks/useIdlePrompt';
import { useOutbox } from '../hooks/useOutbox';
import { useTimerActions } from '../hooks/useTimerActions';
import { useTrayBridge } from '../hooks/useTrayBridge';
import {
  displayedFavourites,
  effectiveSelection,
  idleText,
  reviewRange,
  runningFavourite,
  runningLabel,
  type RangeKind,
} from '../rules';
import { EntryForm } from './EntryForm';
import { FavouritesCard, FavouritesManager } from './FavouritesCard';
import { ReviewCard, type Names } from './ReviewCard';
import { SettingsPanel } from './SettingsPanel';
import './track.css';

const TITLE = 'Quillet Time';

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
  const { busy, exclusive, error, setError, act, startFrom, stop, startFavourite, startFromEntry } =
    useTimerActions({ refresh, showTimer });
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

  useTrayBridge({ desktop, loading, running, label, displayed, stop, startFavourite });
  const idle = useIdlePrompt({ desktop, loading, running, idleMinutes, act, startFrom });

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
            {idle.shown ? (
              <div className="banner banner-warning idle-prompt" role="alert">
                <p>You’ve been idle for {idleText(idle.idleFor)}. Keep this time, or discard it?</p>
                <div className="row-actions">
                  <button
                    ref={idle.keepRef}
                    type="button"
                    className="button button-small"
                    disabled={busy}
                    onClick={idle.keep}
                  >
                    Keep
                  </button>
                  <button
                    type="button"
                    className="button button-danger button-small"
                    disabled={busy}
                    onClick={() => void idle.discard()}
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
                  focusAddTime={!running && !formOpen && !idle.shown}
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
