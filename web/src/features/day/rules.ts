import { formatDuration } from '../../lib/format/duration';
import { formatDayLabel } from '../../lib/format/dates';
import { formatMoney } from '../../lib/format/money';
import type { BudgetLine, BudgetStatus, WarnLevel } from '../time/api/budgetStatus';
import type { TimeEntry } from '../time/api/timeEntries';
import type { Assignment } from '../time/rules';
import { startTimeLabel } from '../time/timeText';

export interface DayTotals {
  productive: number;
  excluded: number;
  billable: number;
  nonBillable: number;
  /** The productive total of stopped entries alone. */
  stoppedProductive: number;
}

/**
 * The day's totals. A running entry counts with its ticking elapsed time, never with the
 * `hoursSeconds` of its last save.
 */
export function dayTotals(
  entries: readonly TimeEntry[],
  running: TimeEntry | null,
  elapsed: number,
): DayTotals {
  const totals: DayTotals = {
    productive: 0,
    excluded: 0,
    billable: 0,
    nonBillable: 0,
    stoppedProductive: 0,
  };
  const add = (entry: TimeEntry, seconds: number) => {
    if (entry.productive === false) {
      totals.excluded += seconds;
      return;
    }
    totals.productive += seconds;
    if (entry.billable) totals.billable += seconds;
    else totals.nonBillable += seconds;
  };
  for (const entry of entries) {
    if (entry.isRunning) continue;
    add(entry, entry.hoursSeconds);
  }
  totals.stoppedProductive = totals.productive;
  if (running) add(running, elapsed);
  return totals;
}

/** The day's stopped entries in service order, then the running entry wherever it was started. */
export function dayEntries(
  entries: readonly TimeEntry[],
  current: TimeEntry | null | undefined,
): { stopped: TimeEntry[]; running: TimeEntry | null } {
  const running =
    entries.find((entry) => entry.isRunning) ?? (current && current.isRunning ? current : null);
  return { stopped: entries.filter((entry) => !entry.isRunning), running };
}

export function entryTitle(entry: Pick<TimeEntry, 'notes'>, activityName: string | null): string {
  return entry.notes?.trim() || activityName || '—';
}

export function entryActivityLabel(
  entry: Pick<TimeEntry, 'workItemId' | 'workItemName'>,
  activityName: string | null,
): string {
  if (entry.workItemId && entry.workItemName)
    return activityName ? `${entry.workItemName} — ${activityName}` : entry.workItemName;
  return activityName ?? '';
}

/** The meta line: times, project, phase and activity label joined by " · ". */
export function entryMeta(
  entry: Pick<TimeEntry, 'isRunning' | 'timerStartedAt' | 'startedTime' | 'endedTime'>,
  names: { projectName: string; phaseName: string | null; activityLabel: string },
): string {
  const parts: string[] = [];
  if (entry.isRunning) {
    const started = startTimeLabel(entry.timerStartedAt);
    parts.push(started ? `${started} – running` : 'running');
  } else if (entry.startedTime && entry.endedTime) {
    parts.push(`${entry.startedTime.slice(0, 5)}–${entry.endedTime.slice(0, 5)}`);
  }
  parts.push(names.projectName);
  if (names.phaseName) parts.push(names.phaseName);
  if (names.activityLabel) parts.push(names.activityLabel);
  return parts.join(' · ');
}

/** What follows "Edit entry: " and the other action names of a row. */
export function entryActionTarget(names: {
  projectName: string;
  phaseName: string | null;
  activityLabel: string;
}): string {
  return [names.projectName, names.phaseName, names.activityLabel]
    .filter((part) => !!part)
    .join(', ');
}

export function dayHeading(
  date: string,
  today: string,
): { title: string; subtitle: string | null } {
  const label = formatDayLabel(date);
  return date === today ? { title: 'Today', subtitle: label } : { title: label, subtitle: null };
}

export interface EntryPrefill {
  projectId: string;
  phaseId?: string | null;
  activityId?: string | null;
}

/**
 * The dialog's starting choice from a prefill: the project only when it is offered, the
 * phase only when it is the project's, the activity only when an active assignment of the
 * project has it in that phase.
 */
export function resolvePrefill(
  prefill: EntryPrefill,
  activeProjectIds: ReadonlySet<string>,
  phaseIdsOfProject: (projectId: string) => readonly string[],
  assignmentsOfProject: (projectId: string) => readonly Assignment[],
): { projectId: string; phaseId: string; taskId: string } {
  if (!activeProjectIds.has(prefill.projectId)) return { projectId: '', phaseId: '', taskId: '' };
  const projectId = prefill.projectId;
  const phaseId =
    prefill.phaseId && phaseIdsOfProject(projectId).includes(prefill.phaseId)
      ? prefill.phaseId
      : '';
  const taskId =
    prefill.activityId &&
    assignmentsOfProject(projectId).some(
      (assignment) =>
        assignment.isActive &&
        assignment.taskId === prefill.activityId &&
        (assignment.phaseId ?? '') === phaseId,
    )
      ? prefill.activityId
      : '';
  return { projectId, phaseId, taskId };
}

export interface EntryChoice {
  date: string;
  projectId: string;
  hasWorkItems: boolean;
  workItemId: string;
  taskId: string;
}

/** The first thing missing from the dialog, in the order a person fills it in. */
export function entryChoiceError(choice: EntryChoice): string | null {
  if (!choice.date) return 'Select a date';
  if (!choice.projectId) return 'Select a project';
  if (choice.hasWorkItems && !choice.workItemId) return 'Select a work item';
  if (!choice.taskId)
    return choice.hasWorkItems
      ? 'Selected work item has no associated activity'
      : 'Select an activity';
  return null;
}

/** Swaps the item at `index` with its neighbour; the list unchanged at either end. */
export function moveItem<T>(items: readonly T[], index: number, step: -1 | 1): T[] {
  const target = index + step;
  const next = [...items];
  const moving = next[index];
  const other = next[target];
  if (moving === undefined || other === undefined) return next;
  next[index] = other;
  next[target] = moving;
  return next;
}

const known = (value: number | null | undefined): value is number =>
  typeof value === 'number' && Number.isFinite(value);

function money(minor: number | null | undefined, currency: string | null | undefined) {
  return known(minor) && currency ? formatMoney(minor, currency) : null;
}

export const INCOMPLETE_BUDGET_TEXT =
  'Budget spend is incomplete because some billable entries have missing or different currency or rate information.';

export interface ProjectBudgetNotice {
  variant: 'danger' | 'warning';
  text: string;
}

/** The project part of the budget readout; null when there is nothing to say. */
export function projectBudgetNotice(status: BudgetStatus | null): ProjectBudgetNotice | null {
  const line = status?.project;
  if (!line) return null;
  if (line.dataStatus === 'incomplete') return { variant: 'warning', text: INCOMPLETE_BUDGET_TEXT };
  const level = line.warnLevel ?? 'none';
  if (level === 'none') return null;
  let text = level === 'red' ? 'Project is over budget.' : 'Project is nearing its budget.';
  if (known(line.remainingSeconds)) {
    text +=
      line.remainingSeconds < 0
        ? ` Over by ${formatDuration(-line.remainingSeconds)}.`
        : ` ${formatDuration(line.remainingSeconds)} remaining.`;
    const remaining = money(line.remainingMinor, line.currency);
    if (remaining) text += ` (${remaining})`;
  }
  return { variant: level === 'red' ? 'danger' : 'warning', text };
}

/** The budget line an entry would spend: the activity's line or the project's, by budget kind. */
export function budgetLineFor(
  status: BudgetStatus | null,
  taskId: string,
  phaseId: string,
): BudgetLine | null {
  if (!status) return null;
  if (status.budgetBy === 'task_hours' || status.budgetBy === 'task_fees') {
    if (!taskId) return null;
    return (
      status.assignments.find(
        (line) => line.taskId === taskId && (line.phaseId ?? '') === phaseId,
      ) ?? null
    );
  }
  if (status.budgetBy === 'project_hours' || status.budgetBy === 'project_fees')
    return status.project;
  return null;
}

export interface LineReadout {
  level: WarnLevel;
  available: string;
  /** "(budget spend incomplete)" or "(no rate)" beside the figure, when it applies. */
  qualifier: string | null;
  overBy: string | null;
  budget: string | null;
  spent: string | null;
}

/** The line readout with the hours being entered counted against what is left. */
export function budgetLineReadout(
  line: BudgetLine,
  options: {
    budgetBy: string;
    overBudgetPct: number | null | undefined;
    enteredSeconds: number;
    billable: boolean;
  },
): LineReadout {
  const budget = money(line.budgetMinor, line.currency);
  const spent = money(line.spentMinor, line.currency);
  if (line.dataStatus === 'incomplete')
    return {
      level: 'amber',
      available: '—',
      qualifier: '(budget spend incomplete)',
      overBy: null,
      budget,
      spent,
    };
  const feeBudget = options.budgetBy.endsWith('_fees');
  const counted = feeBudget && !options.billable ? 0 : Math.max(0, options.enteredSeconds);
  if (!known(line.budgetSeconds) || !known(line.remainingSeconds))
    return {
      level: line.warnLevel ?? 'none',
      available: '—',
      qualifier: known(line.budgetSeconds) ? null : '(no rate)',
      overBy: null,
      budget,
      spent,
    };
  const after = line.remainingSeconds - counted;
  let level: WarnLevel;
  if (after < 0) level = 'red';
  else if (line.budgetSeconds > 0) {
    const used = Math.round(((line.budgetSeconds - after) / line.budgetSeconds) * 100);
    const threshold = options.overBudgetPct;
    if (used >= 100) level = 'red';
    else level = known(threshold) && used >= threshold ? 'amber' : 'none';
  } else level = line.warnLevel ?? 'none';
  return {
    level,
    available: formatDuration(Math.max(0, after)),
    qualifier: null,
    overBy: after < 0 ? formatDuration(-after) : null,
    budget,
    spent,
  };
}
