import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { errorMessage } from '../../../lib/api/errors';
import { addDays, formatDayLabel, localDate } from '../../../lib/format/dates';
import { readText, writeText } from '../../../lib/storage';
import { useFeatures } from '../../../lib/session/FeatureSettings';
import { useSession } from '../../../lib/session/useSession';
import { useOrgSettings } from '../../../hooks/useOrgSettings';
import { Banner, EmptyState, PageBody } from '../../../components/PageChrome';
import {
  createTimeEntry,
  deleteTimeEntry,
  startTimer,
  updateTimeEntry,
} from '../../time/api/timeEntries';
import { QuickAddChips } from '../../time/components/QuickAddChips';
import { useRecentCombinations } from '../../time/hooks/useRecentCombinations';
import { buildQuickAddChips, type QuickAddChip } from '../../time/rules';
import { DURATION_HINT } from '../../time/timeText';
import { submitWeek } from '../api/weekApprovals';
import { applyCellSteps, cellSum, planCellChange } from '../cells';
import { useWeekData } from '../hooks/useWeekData';
import {
  ACTIVITY_VIEW_KEY,
  ACTIVITY_VIEWS,
  buildWeekGrid,
  cellKey,
  cellsReadOnly,
  drillGrid,
  findWeekApproval,
  formatHours,
  keepEqualRows,
  phasesApply,
  readActivityView,
  rowKey,
  rowLabel,
  rowsByKey,
  searchGrid,
  STATUS_LABELS,
  STATUS_VARIANTS,
  submitBlock,
  weekDates,
  weekStartFor,
  weekStatus,
  weekTitle,
  type ActivityView,
  type Drill,
  type GridRow,
  type PendingCell,
  type RowRef,
} from '../rules';
import { AddRowForm } from './AddRowForm';
import { RunningTimerDialog } from './RunningTimerDialog';
import { WeekGrid } from './WeekGrid';
import '../../time/components/time.css';
import './week.css';

const WEEK_SETTINGS_FAILED =
  "Couldn't load your workspace week settings. Refresh the page to try again.";

const EMPTY_TEXT: Record<ActivityView, { title: string; description: string }> = {
  active: {
    title: 'No active activities',
    description: 'Activities used in the last 14 days—or with time in this week—will show up here.',
  },
  all_assigned: {
    title: 'No assigned projects',
    description: 'Activities on your assigned active projects will show up here.',
  },
  all: { title: 'No activities', description: 'No available project activities were found.' },
};

const cellWrites = {
  create: createTimeEntry,
  update: (id: string, hoursSeconds: number) => updateTimeEntry(id, { hoursSeconds }),
  remove: deleteTimeEntry,
};

function LoadingGrid() {
  return (
    <div className="week-skeleton" aria-busy="true" aria-label="Loading week">
      {Array.from({ length: 6 }, (_, row) => (
        <div key={row} className="week-skeleton-row">
          {Array.from({ length: 9 }, (_, column) => (
            <span key={column} className="week-skeleton-cell" />
          ))}
        </div>
      ))}
    </div>
  );
}

export function WeekPage() {
  const session = useSession();
  const userId = session?.user.id;
  const { enabled } = useFeatures();
  const approvalsOn = enabled('approvals');
  const workItems = enabled('smartsheet.sheet_tracking');
  const org = useOrgSettings();
  const weekStartDay = org.weekStartDay;

  const [today, setToday] = useState(() => localDate(new Date()));
  const [chosenFirst, setChosenFirst] = useState<string | null>(null);
  // Until the person moves, the week is the one holding today, once its start day is known.
  const first =
    chosenFirst ?? (weekStartDay === undefined ? null : weekStartFor(today, weekStartDay));
  const dates = useMemo(() => (first ? weekDates(first) : []), [first]);
  const thisWeek = weekStartDay === undefined ? null : weekStartFor(today, weekStartDay);

  const {
    data,
    loading,
    loadError,
    approvalsLoading,
    reloadEntries,
    entriesAfterWrite,
    replaceApproval,
    reloadApprovals,
  } = useWeekData(first, today, userId, approvalsOn);

  const [view, setViewState] = useState<ActivityView>(() =>
    readActivityView(readText(ACTIVITY_VIEW_KEY)),
  );
  const [search, setSearch] = useState('');
  const [drill, setDrill] = useState<Drill | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [addedRows, setAddedRows] = useState<RowRef[]>([]);
  const [pending, setPending] = useState<Record<string, PendingCell>>({});
  const [cellError, setCellError] = useState<string | null>(null);
  const [timerError, setTimerError] = useState<string | null>(null);
  const [addingTo, setAddingTo] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [submitError, setSubmitError] = useState<string | null>(null);
  const [timerOpen, setTimerOpen] = useState(false);
  const [announcement, setAnnouncement] = useState('');

  // The page left open past midnight still knows which day is today.
  useEffect(() => {
    const timer = window.setInterval(() => setToday(localDate(new Date())), 60_000);
    return () => window.clearInterval(timer);
  }, []);

  const moveTo = (next: string) => {
    setChosenFirst(next);
    setAddedRows([]);
    setPending({});
    setAddingTo(null);
    setSubmitError(null);
  };

  const setView = (next: ActivityView) => {
    writeText(ACTIVITY_VIEW_KEY, next);
    setViewState(next);
    setDrill(null);
  };

  const pendingList = useMemo(() => Object.values(pending), [pending]);
  const pendingCells = useMemo(() => new Set(Object.keys(pending)), [pending]);
  // The rows of the last build, so that a rebuild keeps the objects of rows that did not
  // change and a save renders again only what it changed.
  const lastRows = useRef<ReadonlyMap<string, GridRow>>(new Map());
  const grid = useMemo(() => {
    const built = keepEqualRows(
      lastRows.current,
      buildWeekGrid({
        view,
        dates,
        weekEntries: data.weekEntries,
        recentEntries: data.recentEntries,
        activeProjects: data.activeProjects,
        assignedProjects: data.assignedProjects,
        projectsById: data.projectsById,
        phasesByProject: data.phasesByProject,
        assignmentsByProject: data.assignmentsByProject,
        activitiesById: data.activitiesById,
        phasesFeature: enabled('project_phases'),
        addedRows,
        pending: pendingList,
      }),
    );
    lastRows.current = rowsByKey(built);
    return built;
  }, [view, dates, data, enabled, addedRows, pendingList]);
  const label = useCallback((row: GridRow) => rowLabel(row, workItems), [workItems]);
  const searching = search.trim() !== '';
  const shown = useMemo(
    () => (drill ? drillGrid(grid, drill) : searchGrid(grid, search, label)),
    [grid, drill, search, label],
  );
  const anyPhases = grid.projects.some((project) => project.phasesApply);

  const approval = findWeekApproval(data.approvals, first ?? '', userId);
  const status = weekStatus(approval);
  const block = approvalsOn ? submitBlock(status, data.running, dates) : null;
  const readOnly = approvalsOn && cellsReadOnly(status);

  // Stable, so that the memoised rows and cells of the grid keep their props across a save.
  const saveCell = useCallback(
    async (row: GridRow, day: number, seconds: number) => {
      const date = dates[day];
      const entries = row.cells[day];
      if (!date || !entries) return;
      const current = cellSum(entries);
      if (seconds === current) return;
      const key = cellKey(row, date);
      const where = `${label(row)} on ${formatDayLabel(date)}`;
      setPending((cells) => ({ ...cells, [key]: { row, date, delta: seconds - current } }));
      setAnnouncement(`Saving ${formatHours(seconds)} hours for ${where}`);
      let saved = false;
      try {
        await applyCellSteps(planCellChange(entries, seconds, { ...row, date }), cellWrites);
        saved = true;
        setCellError(null);
      } catch (failure) {
        setCellError(errorMessage(failure, 'Failed to save time'));
      }
      // Success or not, the cell next shows what the service holds.
      await (saved ? entriesAfterWrite() : reloadEntries());
      if (saved)
        setAddedRows((rows) =>
          rows.some((added) => rowKey(added) === row.key)
            ? rows.filter((added) => rowKey(added) !== row.key)
            : rows,
        );
      setPending((cells) => {
        const next = { ...cells };
        delete next[key];
        return next;
      });
      setAnnouncement(saved ? `Saved ${where}` : `Could not save ${where}`);
    },
    [dates, label, entriesAfterWrite, reloadEntries],
  );
  const commitCell = useCallback(
    (row: GridRow, day: number, seconds: number) => void saveCell(row, day, seconds),
    [saveCell],
  );
  const invalidCell = useCallback(() => setCellError(DURATION_HINT), []);

  const addRow = (row: RowRef) => {
    setAddedRows((rows) =>
      rows.some((added) => rowKey(added) === rowKey(row)) ? rows : [...rows, row],
    );
  };

  const startRowTimer = async (row: RowRef) => {
    if (starting || data.running) return;
    setStarting(true);
    setTimerError(null);
    let started = false;
    try {
      await startTimer({ ...row, spentDate: today, notes: null });
      started = true;
      setAddingTo(null);
    } catch (failure) {
      setTimerError(errorMessage(failure, 'Failed to start timer'));
    }
    await (started ? entriesAfterWrite() : reloadEntries());
    setStarting(false);
  };

  const submit = async () => {
    if (!first || submitting || block) return;
    setSubmitting(true);
    setSubmitError(null);
    try {
      replaceApproval(await submitWeek(first));
    } catch (failure) {
      setSubmitError(errorMessage(failure, 'Failed to submit week'));
    }
    setSubmitting(false);
  };

  const recents = useRecentCombinations();
  const chips = useMemo(() => buildQuickAddChips([], recents), [recents]);
  const onChip = (chip: QuickAddChip) => {
    const phased = phasesApply(chip.projectId, enabled('project_phases'), data.phasesByProject);
    addRow({
      projectId: chip.projectId,
      phaseId: phased ? chip.phaseId : null,
      taskId: chip.taskId,
    });
  };

  const toggle = (key: string) =>
    setCollapsed((keys) => {
      const next = new Set(keys);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const running = data.running;
  const runningNames = running
    ? {
        projectName: data.projectsById.get(running.projectId)?.name ?? '(unknown project)',
        phaseName:
          (running.phaseId &&
            data.phasesByProject[running.projectId]?.find((phase) => phase.id === running.phaseId)
              ?.name) ||
          null,
        activityName: (() => {
          const name = (running.taskId && data.activitiesById.get(running.taskId)?.name) || '';
          return workItems && running.workItemId && running.workItemName
            ? `${running.workItemName} — ${name}`
            : name;
        })(),
      }
    : null;

  const title = dates.length > 0 ? weekTitle(dates) : 'Week';
  const settingsFailed = first === null && org.failed;
  const searchPlaceholder = anyPhases
    ? 'Search projects, phases, activities…'
    : 'Search projects and activities…';
  const drilledProject = drill
    ? grid.projects.find((project) => project.project.id === drill.projectId)
    : undefined;
  const drilledGroup =
    drill?.kind === 'phase'
      ? drilledProject?.groups.find((group) => group.key === drill.groupKey)
      : undefined;

  const clearSearch = () => {
    setSearch('');
    setDrill(null);
  };

  let body;
  if (settingsFailed) body = <Banner variant="danger">{WEEK_SETTINGS_FAILED}</Banner>;
  else if (loading || first === null) body = <LoadingGrid />;
  else if (shown.length === 0)
    body =
      searching || drill ? (
        <EmptyState
          title={
            anyPhases
              ? 'No matching projects, phases, or activities.'
              : 'No matching projects or activities.'
          }
          action={
            <button type="button" className="button" onClick={clearSearch}>
              Clear
            </button>
          }
        />
      ) : (
        <EmptyState title={EMPTY_TEXT[view].title} description={EMPTY_TEXT[view].description} />
      );
  else
    body = (
      <WeekGrid
        projects={shown}
        dates={dates}
        today={today}
        dayTotals={grid.dayTotals}
        total={grid.total}
        anyPhases={anyPhases}
        narrowed={searching || drill !== null}
        searching={searching && drill === null}
        collapsed={collapsed}
        onToggle={toggle}
        rowLabel={label}
        readOnly={readOnly}
        pendingCells={pendingCells}
        onCommit={commitCell}
        onInvalid={invalidCell}
        onDrill={setDrill}
        addRow={(project) => {
          const id = project.project.id;
          if (addingTo !== id)
            return (
              <button
                type="button"
                className="link-button"
                onClick={() => setAddingTo(id)}
                disabled={readOnly}
              >
                + Add activity row
              </button>
            );
          const taken = new Map(
            project.groups.map((group) => [
              group.key,
              new Set(group.rows.map((row) => row.taskId)),
            ]),
          );
          return (
            <AddRowForm
              projectId={id}
              projectName={project.project.name}
              phasesApply={project.phasesApply}
              phases={data.phasesByProject[id] ?? []}
              assignments={data.assignmentsByProject[id] ?? []}
              activities={data.activities}
              taken={taken}
              timerRunning={running !== null}
              starting={starting}
              onAdd={(row) => {
                addRow(row);
                setAddingTo(null);
              }}
              onStart={(row) => void startRowTimer(row)}
              onCancel={() => setAddingTo(null)}
            />
          );
        }}
      />
    );

  return (
    <PageBody width="wide">
      <h1 className="week-page-title">Week</h1>
      <header className="week-header">
        <button
          type="button"
          className="icon-button"
          aria-label="Previous week"
          disabled={!first}
          onClick={() => first && moveTo(addDays(first, -7))}
        >
          <ChevronLeft size={18} aria-hidden />
        </button>
        <h2>{title}</h2>
        <button
          type="button"
          className="icon-button"
          aria-label="Next week"
          disabled={!first}
          onClick={() => first && moveTo(addDays(first, 7))}
        >
          <ChevronRight size={18} aria-hidden />
        </button>
        {thisWeek && first !== thisWeek ? (
          <button type="button" className="button" onClick={() => moveTo(thisWeek)}>
            This week
          </button>
        ) : null}
      </header>

      <section className="week-hero" aria-label="Week total">
        <p className="timer-eyebrow">This week</p>
        <p className="week-hero-total">{formatHours(grid.total)}h</p>
        <p className="hint">{formatHours(grid.total)} logged this week</p>
      </section>

      {loadError ? <Banner variant="danger">{loadError}</Banner> : null}

      {approvalsOn && first && !loading && !approvalsLoading ? (
        <section className="week-approval" aria-label="Approval">
          <Banner variant={STATUS_VARIANTS[status]}>
            <span>
              {STATUS_LABELS[status]}
              {status !== 'not_submitted' && approval?.note ? ` — ${approval.note}` : null}
              {block === 'timer' ? (
                <>
                  {' — '}
                  <button type="button" className="link-button" onClick={() => setTimerOpen(true)}>
                    Stop the running timer
                  </button>{' '}
                  before submitting.
                </>
              ) : null}
            </span>
            {status === 'not_submitted' || status === 'rejected' ? (
              <button
                type="button"
                className="button button-primary"
                disabled={block !== null || submitting}
                onClick={() => void submit()}
              >
                {submitting
                  ? 'Submitting…'
                  : status === 'rejected'
                    ? 'Re-submit week'
                    : 'Submit week'}
              </button>
            ) : null}
          </Banner>
          {submitError ? (
            <p className="form-error" role="alert">
              {submitError}
            </p>
          ) : null}
        </section>
      ) : null}

      {cellError ? (
        <Banner variant="danger" onDismiss={() => setCellError(null)}>
          {cellError}
        </Banner>
      ) : null}
      {timerError ? (
        <Banner variant="danger" onDismiss={() => setTimerError(null)}>
          {timerError}
        </Banner>
      ) : null}

      <div className="week-toolbar">
        <div className="week-views" role="group" aria-label="Activity view">
          {ACTIVITY_VIEWS.map((option) => (
            <button
              key={option.id}
              type="button"
              className={`button${view === option.id ? ' button-primary' : ''}`}
              aria-pressed={view === option.id}
              title={option.tooltip}
              onClick={() => setView(option.id)}
            >
              {option.label}
            </button>
          ))}
        </div>
        <div className="week-search">
          <input
            type="search"
            aria-label={searchPlaceholder}
            placeholder={searchPlaceholder}
            value={search}
            onChange={(event) => {
              setSearch(event.target.value);
              setDrill(null);
            }}
          />
          {search ? (
            <button type="button" className="button button-quiet" onClick={clearSearch}>
              Clear
            </button>
          ) : null}
        </div>
      </div>

      {!readOnly ? <QuickAddChips chips={chips} onChip={onChip} keysEnabled={!timerOpen} /> : null}

      {drill && drilledProject ? (
        <p className="week-drill-note">
          Showing: {drilledProject.project.name}
          {drill.kind === 'phase' && drilledGroup
            ? ` › ${drilledGroup.name} (all activities)`
            : drilledProject.phasesApply
              ? ' (all phases)'
              : ' (all activities)'}{' '}
          <button type="button" className="link-button" onClick={() => setDrill(null)}>
            Back to search results
          </button>
        </p>
      ) : null}

      {body}

      <p className="visually-hidden" aria-live="polite">
        {announcement}
      </p>

      {timerOpen && running && runningNames ? (
        <RunningTimerDialog
          entry={running}
          {...runningNames}
          onClose={() => setTimerOpen(false)}
          onStopped={() => {
            setTimerOpen(false);
            void entriesAfterWrite();
            void reloadApprovals();
          }}
          onAdjusted={() => void entriesAfterWrite()}
        />
      ) : null}
    </PageBody>
  );
}
