import { addDays, formatDayLabel, startOfWeek } from '../../lib/format/dates';
import type { Activity } from '../activities/api/tasks';
import type { Phase } from '../phases/api/phases';
import type { Project } from '../projects/api/projects';
import type { TimeEntry } from '../time/api/timeEntries';
import type { Assignment } from '../time/rules';

export const DAYS_IN_WEEK = 7;

/** The first day of the week holding `date`, by the organisation's week start day. */
export function weekStartFor(date: string, weekStartDay: number): string {
  return startOfWeek(date, weekStartDay);
}

/**
 * The seven calendar dates from the first. Counted on calendar dates, never in
 * milliseconds, so a week with a daylight-saving change still has seven distinct days.
 */
export function weekDates(first: string): string[] {
  return Array.from({ length: DAYS_IN_WEEK }, (_, index) => addDays(first, index));
}

/** "Mon 3 Mar – Sun 9 Mar". */
export function weekTitle(dates: readonly string[]): string {
  return `${formatDayLabel(dates[0] ?? '')} – ${formatDayLabel(dates[dates.length - 1] ?? '')}`;
}

/**
 * Decimal hours with two decimals and one trailing zero removed: 1.5, 2.0, 0.25. Worked in
 * whole hundredths so that sums of seconds never pick up binary rounding.
 */
export function formatHours(seconds: number): string {
  const hundredths = Math.round(Math.max(0, seconds) / 36);
  const text = `${Math.floor(hundredths / 100)}.${String(hundredths % 100).padStart(2, '0')}`;
  return text.endsWith('0') ? text.slice(0, -1) : text;
}

/** Zero shows as a dash where a figure would only add noise. */
export function hoursOrDash(seconds: number): string {
  return seconds === 0 ? '—' : formatHours(seconds);
}

export type ActivityView = 'active' | 'all_assigned' | 'all';

export const ACTIVITY_VIEW_KEY = 'hl_week_activity_view';

export const ACTIVITY_VIEWS: readonly { id: ActivityView; label: string; tooltip: string }[] = [
  {
    id: 'active',
    label: 'Active',
    tooltip: 'Activities where you recorded time in the last 14 days',
  },
  {
    id: 'all_assigned',
    label: 'All assigned',
    tooltip: 'Activities on active projects where you are assigned',
  },
  { id: 'all', label: 'All', tooltip: 'Every available activity' },
];

export function readActivityView(stored: string | null): ActivityView {
  return ACTIVITY_VIEWS.some((view) => view.id === stored) ? (stored as ActivityView) : 'active';
}

export interface RowRef {
  projectId: string;
  phaseId: string | null;
  taskId: string;
}

export function rowKey(row: RowRef): string {
  return `${row.projectId}::${row.phaseId ?? 'none'}::${row.taskId}`;
}

export function groupKey(projectId: string, phaseId: string | null): string {
  return `${projectId}::${phaseId ?? 'none'}`;
}

export function cellKey(row: RowRef, date: string): string {
  return `${rowKey(row)}@${date}`;
}

/** A save in flight: the cell shows its sum moved by `delta` until the save ends. */
export interface PendingCell {
  row: RowRef;
  date: string;
  delta: number;
}

export interface GridRow extends RowRef {
  key: string;
  activityName: string;
  /** The one work item every entry of the row was logged against, if there is exactly one. */
  workItemName: string | null;
  /** The row's entries per day, in service order. */
  cells: TimeEntry[][];
  totals: number[];
  productiveTotals: number[];
  total: number;
}

export interface GridGroup {
  key: string;
  phaseId: string | null;
  name: string;
  rows: GridRow[];
  dayTotals: number[];
  total: number;
}

export interface GridProject {
  project: Project;
  entryOnly: boolean;
  /** "(archived)" or "(not assigned to you)" beside an entry-only project's name. */
  note: string | null;
  phasesApply: boolean;
  groups: GridGroup[];
  dayTotals: number[];
  total: number;
}

export interface WeekGrid {
  projects: GridProject[];
  dayTotals: number[];
  total: number;
}

export interface GridInput {
  view: ActivityView;
  dates: readonly string[];
  weekEntries: readonly TimeEntry[];
  /** The person's entries of today and the 13 days before. */
  recentEntries: readonly TimeEntry[];
  activeProjects: readonly Project[];
  assignedProjects: readonly Project[];
  /** Every project known by id, including those resolved for entries only. */
  projectsById: ReadonlyMap<string, Project>;
  phasesByProject: Readonly<Record<string, readonly Phase[]>>;
  assignmentsByProject: Readonly<Record<string, readonly Assignment[]>>;
  activitiesById: ReadonlyMap<string, Activity>;
  /** The organisation feature that puts phases on every project. */
  phasesFeature: boolean;
  addedRows: readonly RowRef[];
  pending: readonly PendingCell[];
}

export const NO_PHASE = 'No phase';
export const UNKNOWN_PHASE = 'Unknown phase';
export const UNKNOWN_ACTIVITY = '(unknown task)';

export function phasesApply(
  projectId: string,
  phasesFeature: boolean,
  phasesByProject: Readonly<Record<string, readonly Phase[]>>,
): boolean {
  return phasesFeature || (phasesByProject[projectId]?.length ?? 0) > 0;
}

const zeros = () => Array.from({ length: DAYS_IN_WEEK }, () => 0);

function sumColumns(lists: readonly (readonly number[])[]): number[] {
  const out = zeros();
  for (const list of lists)
    list.forEach((value, index) => (out[index] = (out[index] ?? 0) + value));
  return out;
}

const sum = (values: readonly number[]) => values.reduce((total, value) => total + value, 0);

/** The shown projects in list order, then the others in order of first appearance. */
function shownProjectIds(input: GridInput, withTime: readonly string[]): string[] {
  const base =
    input.view === 'active'
      ? input.activeProjects.filter((project) =>
          input.recentEntries.some((entry) => entry.projectId === project.id),
        )
      : input.view === 'all_assigned'
        ? input.assignedProjects
        : input.activeProjects;
  const ids = base.map((project) => project.id);
  const extra =
    input.view === 'active'
      ? [...input.recentEntries.map((e) => e.projectId), ...withTime]
      : withTime;
  return [...new Set([...ids, ...extra])].filter((id) => id !== '');
}

function workItemOf(entries: readonly TimeEntry[]): string | null {
  if (entries.length === 0) return null;
  if (!entries.every((entry) => entry.workItemId && entry.workItemName)) return null;
  const names = new Set(entries.map((entry) => entry.workItemName));
  return names.size === 1 ? (entries[0]?.workItemName ?? null) : null;
}

/** Builds the grid: projects, their phase groups and activity rows, and every sum. */
export function buildWeekGrid(input: GridInput): WeekGrid {
  const applies = (projectId: string) =>
    phasesApply(projectId, input.phasesFeature, input.phasesByProject);
  const ref = (entry: Pick<TimeEntry, 'projectId' | 'phaseId' | 'taskId'>): RowRef => ({
    projectId: entry.projectId,
    phaseId: applies(entry.projectId) ? (entry.phaseId ?? null) : null,
    taskId: entry.taskId ?? '',
  });
  const normal = (row: RowRef): RowRef => ({
    ...row,
    phaseId: applies(row.projectId) ? row.phaseId : null,
  });
  const dayIndex = new Map(input.dates.map((date, index) => [date, index]));
  const weekRefs = input.weekEntries.map(ref);
  const pendingRefs = input.pending.map((cell) => normal(cell.row));
  const addedRefs = input.addedRows.map(normal);
  const recentRefs = input.view === 'active' ? input.recentEntries.map(ref) : [];

  const listed = new Set(
    (input.view === 'all_assigned' ? input.assignedProjects : input.activeProjects).map(
      (project) => project.id,
    ),
  );
  const withTime = [...weekRefs, ...pendingRefs, ...addedRefs].map((row) => row.projectId);
  const kept = new Set([...weekRefs, ...pendingRefs, ...addedRefs, ...recentRefs].map(rowKey));

  const projects: GridProject[] = [];
  for (const projectId of shownProjectIds(input, withTime)) {
    const project = input.projectsById.get(projectId) ?? {
      id: projectId,
      name: '(unknown project)',
    };
    const entryOnly = !listed.has(projectId);
    const phased = applies(projectId);

    // Activity ids per phase group, in order of first appearance.
    const collected = new Map<string, { phaseId: string | null; taskIds: Set<string> }>();
    const collect = (row: RowRef) => {
      if (row.projectId !== projectId) return;
      const key = row.phaseId ?? 'none';
      const group = collected.get(key) ?? { phaseId: row.phaseId, taskIds: new Set<string>() };
      group.taskIds.add(row.taskId);
      collected.set(key, group);
    };
    if (!entryOnly)
      for (const assignment of input.assignmentsByProject[projectId] ?? [])
        if (assignment.isActive)
          collect(normal({ projectId, phaseId: assignment.phaseId, taskId: assignment.taskId }));
    [...weekRefs, ...pendingRefs, ...recentRefs].forEach(collect);
    if (!entryOnly) addedRefs.forEach(collect);

    const projectPhases = [...(input.phasesByProject[projectId] ?? [])].sort(
      (a, b) => a.sortOrder - b.sortOrder || a.name.localeCompare(b.name),
    );
    const phaseName = (phaseId: string) =>
      projectPhases.find((phase) => phase.id === phaseId)?.name ?? UNKNOWN_PHASE;
    const groupOrder: (string | null)[] = [];
    if (phased && !entryOnly) {
      for (const phase of projectPhases)
        if (!phase.archivedAt || collected.has(phase.id)) groupOrder.push(phase.id);
    }
    for (const group of collected.values())
      if (group.phaseId !== null && !groupOrder.includes(group.phaseId))
        groupOrder.push(group.phaseId);
    if (collected.has('none')) groupOrder.push(null);

    const groups: GridGroup[] = [];
    for (const phaseId of groupOrder) {
      const taskIds = collected.get(phaseId ?? 'none')?.taskIds ?? new Set<string>();
      const rows: GridRow[] = [];
      for (const taskId of taskIds) {
        const row: RowRef = { projectId, phaseId, taskId };
        const key = rowKey(row);
        if (input.view === 'active' && !kept.has(key)) continue;
        const cells: TimeEntry[][] = input.dates.map(() => []);
        const totals = zeros();
        const productiveTotals = zeros();
        const rowEntries: TimeEntry[] = [];
        input.weekEntries.forEach((entry, index) => {
          if (rowKey(weekRefs[index] ?? ref(entry)) !== key) return;
          const day = dayIndex.get(entry.spentDate);
          if (day === undefined) return;
          rowEntries.push(entry);
          cells[day]?.push(entry);
          totals[day] = (totals[day] ?? 0) + entry.hoursSeconds;
          if (entry.productive !== false)
            productiveTotals[day] = (productiveTotals[day] ?? 0) + entry.hoursSeconds;
        });
        for (const cell of input.pending) {
          const day = dayIndex.get(cell.date);
          if (day === undefined || rowKey(normal(cell.row)) !== key) continue;
          totals[day] = (totals[day] ?? 0) + cell.delta;
          productiveTotals[day] = (productiveTotals[day] ?? 0) + cell.delta;
        }
        rows.push({
          ...row,
          key,
          activityName: input.activitiesById.get(taskId)?.name ?? UNKNOWN_ACTIVITY,
          workItemName: workItemOf(rowEntries),
          cells,
          totals,
          productiveTotals,
          total: sum(productiveTotals),
        });
      }
      rows.sort((a, b) => a.activityName.localeCompare(b.activityName));
      if (input.view === 'active' && rows.length === 0) continue;
      const dayTotals = sumColumns(rows.map((row) => row.productiveTotals));
      groups.push({
        key: groupKey(projectId, phaseId),
        phaseId,
        name: phaseId === null ? NO_PHASE : phaseName(phaseId),
        rows,
        dayTotals,
        total: sum(dayTotals),
      });
    }
    if (input.view === 'active' && groups.length === 0) continue;
    const dayTotals = sumColumns(groups.map((group) => group.dayTotals));
    projects.push({
      project,
      entryOnly,
      note: entryOnly ? (project.archivedAt ? '(archived)' : '(not assigned to you)') : null,
      phasesApply: phased,
      groups,
      dayTotals,
      total: sum(dayTotals),
    });
  }
  const dayTotals = sumColumns(projects.map((project) => project.dayTotals));
  return { projects, dayTotals, total: sum(dayTotals) };
}

const sameNumbers = (a: readonly number[], b: readonly number[]) =>
  a.length === b.length && a.every((value, index) => value === b[index]);

/** Same key, name and figures, and the very same entry records on every day. */
function sameRow(a: GridRow, b: GridRow): boolean {
  return (
    a.key === b.key &&
    a.activityName === b.activityName &&
    a.workItemName === b.workItemName &&
    a.total === b.total &&
    sameNumbers(a.totals, b.totals) &&
    sameNumbers(a.productiveTotals, b.productiveTotals) &&
    a.cells.length === b.cells.length &&
    a.cells.every(
      (entries, day) =>
        entries.length === b.cells[day]?.length &&
        entries.every((entry, index) => entry === b.cells[day]?.[index]),
    )
  );
}

/**
 * The grid with each row that equals the previous build's row of the same key replaced by
 * that earlier object, so that a memoised row sees unchanged props and does not render again.
 * The entries are compared by identity: the query cache keeps an unchanged record's object.
 */
export function keepEqualRows(previous: ReadonlyMap<string, GridRow>, grid: WeekGrid): WeekGrid {
  const keep = (row: GridRow) => {
    const before = previous.get(row.key);
    return before && sameRow(before, row) ? before : row;
  };
  return {
    ...grid,
    projects: grid.projects.map((project) => ({
      ...project,
      groups: project.groups.map((group) => ({ ...group, rows: group.rows.map(keep) })),
    })),
  };
}

/** Every row of the grid by its key. */
export function rowsByKey(grid: WeekGrid): Map<string, GridRow> {
  return new Map(
    grid.projects.flatMap((project) =>
      project.groups.flatMap((group) => group.rows.map((row) => [row.key, row] as const)),
    ),
  );
}

/** The row's label: the work item and the activity when a work item is shown. */
export function rowLabel(row: Pick<GridRow, 'activityName' | 'workItemName'>, workItems: boolean) {
  return workItems && row.workItemName
    ? `${row.workItemName} — ${row.activityName}`
    : row.activityName;
}

export type Drill =
  { kind: 'project'; projectId: string } | { kind: 'phase'; projectId: string; groupKey: string };

export interface ShownGroup extends GridGroup {
  /** The group is shown because of a matching activity, not as a whole. */
  partial: boolean;
}

export interface ShownProject extends Omit<GridProject, 'groups'> {
  groups: ShownGroup[];
  /** Matched by name: drilling down from here adds nothing. */
  whole: boolean;
}

/**
 * What a search leaves: a project matching by name stays whole, else its phase groups that
 * match stay whole, else only its matching activity rows. Totals stay the unfiltered ones.
 */
export function searchGrid(
  grid: WeekGrid,
  query: string,
  label: (row: GridRow) => string,
): ShownProject[] {
  const wanted = query.trim().toLowerCase();
  const matches = (text: string) => text.toLowerCase().includes(wanted);
  const shown: ShownProject[] = [];
  for (const project of grid.projects) {
    const whole = (group: GridGroup): ShownGroup => ({ ...group, partial: false });
    if (!wanted || matches(project.project.name)) {
      shown.push({ ...project, groups: project.groups.map(whole), whole: true });
      continue;
    }
    const groups: ShownGroup[] = [];
    for (const group of project.groups) {
      if (project.phasesApply && group.phaseId !== null && matches(group.name)) {
        groups.push(whole(group));
        continue;
      }
      const rows = group.rows.filter((row) => matches(label(row)));
      if (rows.length > 0) groups.push({ ...group, rows, partial: true });
    }
    if (groups.length > 0) shown.push({ ...project, groups, whole: false });
  }
  return shown;
}

/** The whole project, or one whole phase group of it, that a drill-down shows. */
export function drillGrid(grid: WeekGrid, drill: Drill): ShownProject[] {
  const project = grid.projects.find((candidate) => candidate.project.id === drill.projectId);
  if (!project) return [];
  const groups = project.groups
    .filter((group) => drill.kind === 'project' || group.key === drill.groupKey)
    .map((group) => ({ ...group, partial: false }));
  return [{ ...project, groups, whole: true }];
}

export type WeekStatus = 'not_submitted' | 'pending' | 'approved' | 'rejected';

export const STATUS_LABELS: Record<WeekStatus, string> = {
  not_submitted: 'Not submitted',
  pending: 'Pending review',
  approved: 'Approved',
  rejected: 'Rejected',
};

export const STATUS_VARIANTS = {
  not_submitted: 'info',
  pending: 'info',
  approved: 'success',
  rejected: 'danger',
} as const satisfies Record<WeekStatus, string>;

export interface WeekApprovalRecord {
  id: string;
  userId: string;
  weekStart: string;
  status: string;
  note?: string | null;
}

/** The person's approval of the week that starts on `first`, if any. */
export function findWeekApproval<T extends WeekApprovalRecord>(
  approvals: readonly T[],
  first: string,
  userId: string | undefined,
): T | null {
  return (
    approvals.find(
      (approval) => String(approval.weekStart).slice(0, 10) === first && approval.userId === userId,
    ) ?? null
  );
}

export function weekStatus(approval: Pick<WeekApprovalRecord, 'status'> | null): WeekStatus {
  const status = approval?.status;
  return status === 'pending' || status === 'approved' || status === 'rejected'
    ? status
    : 'not_submitted';
}

/** Why the week cannot be submitted now: a timer of the week still runs, or its status. */
export function submitBlock(
  status: WeekStatus,
  running: Pick<TimeEntry, 'spentDate'> | null,
  dates: readonly string[],
): 'timer' | 'status' | null {
  if (status === 'pending' || status === 'approved') return 'status';
  if (running && dates.includes(running.spentDate)) return 'timer';
  return null;
}

/**
 * Only approval locks a week's entries; a week waiting for review can still be corrected
 * (the service accepts those edits, and a reviewer sees the corrected week).
 */
export function cellsReadOnly(status: WeekStatus): boolean {
  return status === 'approved';
}
