import { addDays, formatDayLabel } from '../../lib/format/dates';
import type { TimeEntry } from '../time/api/timeEntries';
import type { Approval, ApprovalStatus } from './api/approvals';
import { WEEKDAY_KEYS, type DailyTargetVersion } from './api/dailyTargets';

export const STATUS_LABELS: Record<ApprovalStatus, string> = {
  pending: 'Pending',
  approved: 'Approved',
  rejected: 'Rejected',
};

/** The week's seven calendar dates from its first day. */
export function weekDates(weekStart: string): string[] {
  return Array.from({ length: 7 }, (_, day) => addDays(weekStart, day));
}

/** "Mon 7 Dec – Sun 13 Dec" for the week starting on the given day. */
export function weekLabel(weekStart: string): string {
  return `${formatDayLabel(weekStart)} – ${formatDayLabel(addDays(weekStart, 6))}`;
}

export interface DayTarget {
  total: number;
  billable: number;
}

/**
 * The target for one date: the version with the latest start on or before it, read for
 * the date's weekday. The weekday is taken at noon UTC so no time zone can move it.
 */
export function targetOn(versions: readonly DailyTargetVersion[], date: string): DayTarget {
  let chosen: DailyTargetVersion | null = null;
  for (const version of versions) {
    const from = String(version.effectiveFrom).slice(0, 10);
    if (from > date) continue;
    if (!chosen || from > String(chosen.effectiveFrom).slice(0, 10)) chosen = version;
  }
  if (!chosen) return { total: 0, billable: 0 };
  const weekday = WEEKDAY_KEYS[new Date(`${date}T12:00:00Z`).getUTCDay()];
  if (!weekday) return { total: 0, billable: 0 };
  return {
    total: seconds(chosen[`${weekday}TotalSeconds`]),
    billable: seconds(chosen[`${weekday}BillableSeconds`]),
  };
}

function seconds(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.max(0, value) : 0;
}

/** Recorded time of an entry; a negative figure counts as none. */
function recordedOf(entry: TimeEntry): number {
  return seconds(entry.hoursSeconds);
}

const isLeave = (entry: TimeEntry) => entry.productive === false;
const isPaid = (entry: TimeEntry) => entry.paid !== false;
const isWorked = (entry: TimeEntry) => isPaid(entry) && !isLeave(entry);
const isBillable = (entry: TimeEntry) => isWorked(entry) && entry.billable === true;
const isInvoiced = (entry: TimeEntry) => isBillable(entry) && !!entry.invoiceId;

export interface HourTotals {
  recorded: number;
  worked: number;
  billable: number;
  invoiced: number;
  leave: number;
}

function emptyTotals(): HourTotals {
  return { recorded: 0, worked: 0, billable: 0, invoiced: 0, leave: 0 };
}

function addEntry(totals: HourTotals, entry: TimeEntry): void {
  const n = recordedOf(entry);
  totals.recorded += n;
  if (isWorked(entry)) totals.worked += n;
  if (isBillable(entry)) totals.billable += n;
  if (isInvoiced(entry)) totals.invoiced += n;
  if (isLeave(entry)) totals.leave += n;
}

export interface WeekSummary extends HourTotals {
  paid: number;
  unpaid: number;
  paidLeave: number;
  unpaidLeave: number;
  configuredTotal: number;
  configuredBillable: number;
  adjustedTotal: number;
  adjustedBillable: number;
  workedToTarget: number | null;
  billableToTarget: number | null;
  billableMix: number | null;
}

/** The week's figures against the person's targets, leave taken off each day's target. */
export function summariseWeek(
  entries: readonly TimeEntry[],
  versions: readonly DailyTargetVersion[],
  weekStart: string,
): WeekSummary {
  const totals = emptyTotals();
  let paid = 0;
  let unpaid = 0;
  let paidLeave = 0;
  let unpaidLeave = 0;
  const leaveByDate = new Map<string, number>();
  for (const entry of entries) {
    const n = recordedOf(entry);
    addEntry(totals, entry);
    if (isPaid(entry)) paid += n;
    else unpaid += n;
    if (isLeave(entry)) {
      if (isPaid(entry)) paidLeave += n;
      else unpaidLeave += n;
      const date = String(entry.spentDate).slice(0, 10);
      leaveByDate.set(date, (leaveByDate.get(date) ?? 0) + n);
    }
  }

  let configuredTotal = 0;
  let configuredBillable = 0;
  let adjustedTotal = 0;
  let adjustedBillable = 0;
  for (const date of weekDates(weekStart)) {
    const target = targetOn(versions, date);
    configuredTotal += target.total;
    configuredBillable += target.billable;
    const leave = leaveByDate.get(date) ?? 0;
    const total = Math.max(0, target.total - Math.min(target.total, leave));
    adjustedTotal += total;
    // Leave keeps the day's billable share: the billable target shrinks in proportion.
    adjustedBillable += target.total > 0 ? Math.round((target.billable * total) / target.total) : 0;
  }

  return {
    ...totals,
    paid,
    unpaid,
    paidLeave,
    unpaidLeave,
    configuredTotal,
    configuredBillable,
    adjustedTotal,
    adjustedBillable,
    workedToTarget: percentOf(totals.worked, adjustedTotal),
    billableToTarget: percentOf(totals.billable, adjustedBillable),
    billableMix: percentOf(totals.billable, totals.worked),
  };
}

/** x of y as a percentage to two decimals; none when there is nothing to measure against. */
export function percentOf(x: number, y: number): number | null {
  if (!(y > 0)) return null;
  return Math.round((x / y) * 10000) / 100;
}

/** "85%" when whole, "85.3%" otherwise; the fallback when there is no percentage. */
export function formatPercent(value: number | null, fallback: string): string {
  if (value === null) return fallback;
  return `${Number.isInteger(value) ? value.toFixed(0) : value.toFixed(1)}%`;
}

export interface ProjectHours extends HourTotals {
  projectId: string;
  billableMix: number | null;
}

/** Hours per project, the most recorded first; ties by project id so the order is stable. */
export function hoursByProject(entries: readonly TimeEntry[]): ProjectHours[] {
  const byProject = new Map<string, HourTotals>();
  for (const entry of entries) {
    const totals = byProject.get(entry.projectId) ?? emptyTotals();
    addEntry(totals, entry);
    byProject.set(entry.projectId, totals);
  }
  return [...byProject]
    .map(([projectId, totals]) => ({
      projectId,
      ...totals,
      billableMix: percentOf(totals.billable, totals.worked),
    }))
    .sort(
      (a, b) =>
        b.recorded - a.recorded ||
        (a.projectId < b.projectId ? -1 : a.projectId > b.projectId ? 1 : 0),
    );
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The review's order: by date; within a date the entries with a start time first, by that
 * time, then the rest in the order they were created; ties by id.
 */
export function chronological(entries: readonly TimeEntry[]): TimeEntry[] {
  return [...entries].sort((a, b) => {
    const byDate = compareText(String(a.spentDate).slice(0, 10), String(b.spentDate).slice(0, 10));
    if (byDate !== 0) return byDate;
    const aStart = a.startedTime ?? '';
    const bStart = b.startedTime ?? '';
    if (aStart && !bStart) return -1;
    if (!aStart && bStart) return 1;
    const byTime = aStart
      ? compareText(aStart, bStart)
      : compareText(a.createdAt ?? '', b.createdAt ?? '');
    return byTime !== 0 ? byTime : compareText(a.id, b.id);
  });
}

/** How an entry counts, as the badges of the review's "Treatment" column. */
export function treatmentOf(entry: TimeEntry): string[] {
  const badges: string[] = [];
  if (entry.billable) badges.push('Billable');
  if (entry.paid === false) badges.push('Unpaid');
  if (entry.productive === false) badges.push('Leave / excluded');
  if (entry.invoiceId) badges.push('Invoiced');
  if (!entry.billable && isWorked(entry)) badges.push('Internal');
  return badges;
}

/** The first pending week in the list other than the one open. */
export function nextPending(approvals: readonly Approval[], openId: string): Approval | null {
  return (
    approvals.find((approval) => approval.status === 'pending' && approval.id !== openId) ?? null
  );
}
