import { addDays, startOfWeek } from '../../lib/format/dates';
import type { Favourite, TimeEntry, TimerStart } from '../time/api/timeEntries';
import { combinationText, favouriteTrayText } from '../time/rules';

export const MAX_DISPLAYED_FAVOURITES = 3;

/** The stored selection in service order, else the first three. */
export function displayedFavourites(
  favourites: readonly Favourite[],
  selection: readonly string[] | null,
): Favourite[] {
  if (!selection) return favourites.slice(0, MAX_DISPLAYED_FAVOURITES);
  const chosen = new Set(selection);
  return favourites
    .filter((favourite) => chosen.has(favourite.id))
    .slice(0, MAX_DISPLAYED_FAVOURITES);
}

/** What the manager's check boxes show: stored or default ids, vanished ones dropped. */
export function effectiveSelection(
  favourites: readonly Favourite[],
  selection: readonly string[] | null,
): string[] {
  const ids = new Set(favourites.map((favourite) => favourite.id));
  const base =
    selection ?? favourites.slice(0, MAX_DISPLAYED_FAVOURITES).map((favourite) => favourite.id);
  return [...new Set(base)].filter((id) => ids.has(id));
}

export function runningFavourite(
  displayed: readonly Favourite[],
  running: TimeEntry | null,
): Favourite | null {
  if (!running) return null;
  return (
    displayed.find(
      (favourite) =>
        favourite.projectId === running.projectId &&
        favourite.taskId === running.taskId &&
        (favourite.phaseId ?? null) === (running.phaseId ?? null),
    ) ?? null
  );
}

export function runningLabel(
  running: TimeEntry | null,
  names: { projectName?: string | null; phaseName?: string | null; taskName?: string | null },
): string | null {
  if (!running) return null;
  return combinationText(names) || 'Current timer';
}

export function trayRecents(displayed: readonly Favourite[]): { id: string; label: string }[] {
  return displayed
    .filter((favourite) => !favourite.unavailableReason)
    .map((favourite) => ({ id: favourite.id, label: favouriteTrayText(favourite) }));
}

export type RangeKind = 'day' | 'week';

export interface ReviewRange {
  from: string;
  to: string;
  containsToday: boolean;
}

/** Review weeks always start on Monday here. */
export function reviewRange(kind: RangeKind, anchor: string, today: string): ReviewRange {
  const from = kind === 'day' ? anchor : startOfWeek(anchor, 1);
  const to = kind === 'day' ? anchor : addDays(from, 6);
  return { from, to, containsToday: from <= today && today <= to };
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

function parts(calendarDate: string) {
  const [year, month, day] = calendarDate.split('-').map(Number);
  const date = new Date(Date.UTC(year ?? 1970, (month ?? 1) - 1, day ?? 1));
  return {
    year: date.getUTCFullYear(),
    month: MONTHS[date.getUTCMonth()] ?? '',
    day: date.getUTCDate(),
    weekday: WEEKDAYS[date.getUTCDay()] ?? '',
  };
}

/** "Mon 3 Mar" for one date. */
export function dayLabel(calendarDate: string): string {
  const { weekday, day, month } = parts(calendarDate);
  return `${weekday} ${day} ${month}`;
}

export function rangeLabel(kind: RangeKind, range: ReviewRange, today: string): string {
  if (kind === 'day') return `${range.from === today ? 'Today · ' : ''}${dayLabel(range.from)}`;
  const first = parts(range.from);
  const last = parts(range.to);
  const sameMonth = first.month === last.month && first.year === last.year;
  const text = `${first.day}${sameMonth ? '' : ` ${first.month}`}–${last.day} ${last.month}`;
  return `${range.containsToday ? 'This week · ' : ''}${text}`;
}

/**
 * The entries with a timer the service just started or stopped put in place, so the page
 * and the tray show it before the reload: a started timer is the only one running.
 */
export function withTimerEntry(entries: readonly TimeEntry[], changed: TimeEntry): TimeEntry[] {
  const others = entries
    .filter((entry) => entry.id !== changed.id)
    .map((entry) =>
      changed.isRunning && entry.isRunning ? { ...entry, isRunning: false } : entry,
    );
  return [changed, ...others];
}

/** "logged": stopped, productive entries of the range. */
export function loggedSeconds(entries: readonly TimeEntry[], range: ReviewRange): number {
  return entries
    .filter(
      (entry) =>
        !entry.isRunning &&
        entry.productive !== false &&
        entry.spentDate >= range.from &&
        entry.spentDate <= range.to,
    )
    .reduce((total, entry) => total + entry.hoursSeconds, 0);
}

/** Minutes and seconds, each at least two digits. */
export function idleText(idleSeconds: number): string {
  const total = Math.max(0, Math.floor(idleSeconds));
  return `${String(Math.floor(total / 60)).padStart(2, '0')}:${String(total % 60).padStart(2, '0')}`;
}

/** The stopped entry's duration once the idle time is cut from its end. */
export function durationWithoutIdle(stoppedSeconds: number, idleSeconds: number): number {
  return Math.max(0, Math.floor(stoppedSeconds) - Math.floor(idleSeconds));
}

export interface EntryDuration {
  id: string;
  hoursSeconds: number;
}

/**
 * The new durations that take the idle period off the end of a stopped run. A run that
 * crossed midnight comes back in date order as several entries, and a long absence can
 * reach back past the last of them, so the cut walks backwards until it is used up.
 */
export function idleCorrections(
  pieces: readonly EntryDuration[],
  idleSeconds: number,
): EntryDuration[] {
  let left = Math.max(0, Math.floor(idleSeconds));
  const corrections: EntryDuration[] = [];
  for (let index = pieces.length - 1; index >= 0 && left > 0; index -= 1) {
    const piece = pieces[index] as EntryDuration;
    const kept = durationWithoutIdle(piece.hoursSeconds, left);
    left -= Math.floor(piece.hoursSeconds) - kept;
    corrections.push({ id: piece.id, hoursSeconds: kept });
  }
  return corrections;
}

/** The instant of the last input: the moment the idle event came, less the seconds it reports. */
export function idleSince(detectedAt: number, idleSeconds: number): number {
  return detectedAt - Math.max(0, Math.floor(idleSeconds)) * 1000;
}

/**
 * The idle period runs from the last input until the person answers the prompt, not
 * just the seconds measured when it was raised: someone who answers on their return
 * was away all that time.
 */
export function idlePeriodSeconds(since: number, answeredAt: number): number {
  return Math.max(0, Math.floor((answeredAt - since) / 1000));
}

/** An idle event's payload as seconds; null when idle detection is off. */
export function idleSecondsFromEvent(payload: unknown, idleMinutes: number): number | null {
  if (idleMinutes === 0) return null;
  const value = typeof payload === 'number' ? payload : Number(payload);
  return Number.isFinite(value) ? value : 0;
}

/** What a new timer can be started from: a favourite, an entry, or a timer to resume. */
export interface TimerSource {
  projectId: string;
  taskId: string | null;
  phaseId?: string | null;
  notes?: string | null;
  billable?: boolean;
  defaultDurationSeconds?: number | null;
}

/**
 * The timer start for `spentDate` that carries over the source's combination and notes,
 * its billable flag when it has one, and a favourite's default duration as elapsed time.
 */
export function timerStartFrom(source: TimerSource, spentDate: string): TimerStart {
  const start: TimerStart = {
    projectId: source.projectId,
    taskId: source.taskId ?? '',
    phaseId: source.phaseId ?? null,
    spentDate,
    notes: source.notes ?? null,
  };
  if (source.billable !== undefined) start.billable = source.billable;
  if (source.defaultDurationSeconds !== null && source.defaultDurationSeconds !== undefined)
    start.hoursSeconds = source.defaultDurationSeconds;
  return start;
}
