import { queryOptions } from '@tanstack/react-query';
import {
  announceTimeEntriesChanged,
  idempotencyKey,
  jsonBody,
  queryString,
  request,
  subscribeTimeEntriesChanged,
  timeEntryRequest,
} from '../../../lib/api/client';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';
import { writeRecentsCache } from '../rules';

export interface TimeEntry {
  id: string;
  userId: string;
  projectId: string;
  taskId: string | null;
  phaseId?: string | null;
  workItemId?: string | null;
  workItemName?: string | null;
  spentDate: string;
  hoursSeconds: number;
  isRunning: boolean;
  timerStartedAt: string | null;
  startedTime?: string | null;
  endedTime?: string | null;
  notes?: string | null;
  billable?: boolean;
  productive?: boolean;
  paid?: boolean;
  invoiceId?: string | null;
  createdAt?: string;
  /** On a stop's answer: the entries for the later dates of a run that crossed midnight. */
  continuations?: TimeEntry[];
}

/** A project, phase and task picked together, as recents, favourites and chips carry it. */
export interface RecentCombination {
  projectId: string;
  projectName: string;
  phaseId: string | null;
  phaseName: string | null;
  taskId: string;
  taskName: string;
  billable: boolean;
}

/** What a favourite or a quick-add chip fills in besides the combination itself. */
export interface CombinationDefaults extends RecentCombination {
  defaultDurationSeconds: number | null;
  notes: string | null;
  unavailableReason: string | null;
}

export interface Favourite extends CombinationDefaults {
  id: string;
  label: string;
  sortOrder: number;
}

export interface WorkItem {
  id: string;
  name: string;
  projectId: string;
  phaseId: string | null;
  taskTypeId: string | null;
  rowNumber: number | null;
  wbsPath: string[];
}

/** Every open view reloads its entries on this; other tabs hear it through the channel. */
export const notifyTimeEntriesChanged = announceTimeEntriesChanged;
export const onTimeEntriesChanged = subscribeTimeEntriesChanged;

export interface TimeEntryFilters {
  from?: string;
  to?: string;
  userId?: string;
  projectId?: string;
}

export function listTimeEntries(filters: TimeEntryFilters = {}): Promise<TimeEntry[]> {
  const query = queryString({
    from: filters.from,
    to: filters.to,
    user_id: filters.userId,
    project_id: filters.projectId,
  });
  return request(`/time-entries${query}`);
}

export interface NewTimeEntry {
  projectId: string;
  taskId: string;
  phaseId: string | null;
  workItemId?: string | null;
  spentDate: string;
  hoursSeconds: number;
  notes: string | null;
}

export function createTimeEntry(entry: NewTimeEntry, key?: string): Promise<TimeEntry> {
  return timeEntryRequest('/time-entries', {
    method: 'POST',
    body: jsonBody({
      project_id: entry.projectId,
      task_id: entry.taskId,
      phase_id: entry.phaseId,
      work_item_id: entry.workItemId ?? null,
      spent_date: entry.spentDate,
      hours_seconds: entry.hoursSeconds,
      notes: entry.notes,
      idempotency_key: key ?? idempotencyKey(),
    }),
  });
}

export interface TimeEntryChanges {
  hoursSeconds?: number;
  notes?: string | null;
  spentDate?: string;
}

export function updateTimeEntry(id: string, changes: TimeEntryChanges): Promise<TimeEntry> {
  const body: Record<string, unknown> = {};
  if (changes.hoursSeconds !== undefined) body.hours_seconds = changes.hoursSeconds;
  if (changes.notes !== undefined) body.notes = changes.notes;
  if (changes.spentDate !== undefined) body.spent_date = changes.spentDate;
  return timeEntryRequest(`/time-entries/${encodeURIComponent(id)}`, {
    method: 'PATCH',
    body: jsonBody(body),
  });
}

export function deleteTimeEntry(id: string): Promise<void> {
  return timeEntryRequest(`/time-entries/${encodeURIComponent(id)}`, { method: 'DELETE' });
}

export interface TimerStart {
  projectId: string;
  taskId: string;
  phaseId: string | null;
  spentDate: string;
  notes: string | null;
  workItemId?: string | null;
  billable?: boolean;
  /** Initial elapsed time; sent only when given. */
  hoursSeconds?: number;
}

export function startTimer(start: TimerStart): Promise<TimeEntry> {
  const body: Record<string, unknown> = {
    project_id: start.projectId,
    task_id: start.taskId,
    phase_id: start.phaseId,
    spent_date: start.spentDate,
    notes: start.notes,
  };
  if (start.workItemId) body.work_item_id = start.workItemId;
  if (start.billable !== undefined) body.billable = start.billable;
  if (start.hoursSeconds !== undefined) body.hours_seconds = start.hoursSeconds;
  return timeEntryRequest('/time-entries/timer/start', { method: 'POST', body: jsonBody(body) });
}

/**
 * Stops the person's running timer. A replayed stop sends the key it was given when it
 * was queued, so a repeat of one that already reached the service stops nothing else,
 * and the entry it meant, so it never stops a timer started since.
 */
export function stopTimer(key?: string, entryId?: string): Promise<TimeEntry> {
  return timeEntryRequest('/time-entries/timer/stop', {
    method: 'POST',
    body: jsonBody({
      ...(key ? { idempotency_key: key } : {}),
      ...(entryId ? { entry_id: entryId } : {}),
    }),
  });
}

export function currentTimer(): Promise<TimeEntry | null> {
  return request('/time-entries/timer/current');
}

export function recentCombinations(): Promise<RecentCombination[]> {
  return request('/time-entries/recent');
}

export function listWorkItems(projectId?: string): Promise<WorkItem[]> {
  return request(`/work-items${queryString({ project_id: projectId })}`);
}

export function listFavourites(): Promise<Favourite[]> {
  return request('/favourites');
}

export interface NewFavourite {
  projectId: string;
  taskId: string;
  phaseId: string | null;
  defaultDurationSeconds: number | null;
  notes: string | null;
  label: string;
}

export function createFavourite(favourite: NewFavourite): Promise<Favourite> {
  return request('/favourites', {
    method: 'POST',
    body: jsonBody({
      project_id: favourite.projectId,
      task_id: favourite.taskId,
      phase_id: favourite.phaseId,
      default_duration_seconds: favourite.defaultDurationSeconds,
      notes: favourite.notes,
      label: favourite.label,
    }),
  });
}

export function updateFavourite(id: string, label: string): Promise<Favourite> {
  return request(`/favourites/${encodeURIComponent(id)}`, {
    method: 'PATCH',
    body: jsonBody({ label }),
  });
}

export function deleteFavourite(id: string): Promise<void> {
  return request(`/favourites/${encodeURIComponent(id)}`, { method: 'DELETE' });
}

export function reorderFavourites(ids: readonly string[]): Promise<unknown> {
  return request('/favourites/reorder', { method: 'POST', body: jsonBody({ ids }) });
}

/** Entries matching the filters; refetched on every time-entry change. */
export function timeEntriesQuery(filters: TimeEntryFilters) {
  return queryOptions({
    queryKey: [...TIME_ENTRIES_KEY, 'list', filters] as const,
    queryFn: () => listTimeEntries(filters),
  });
}

/**
 * The person's recent combinations; a time-entry change can reorder them. Each answer is
 * also stored, so the next page load shows the last list before the service answers.
 */
export const recentCombinationsQuery = queryOptions({
  queryKey: [...TIME_ENTRIES_KEY, 'recent'] as const,
  queryFn: async () => {
    const list = await recentCombinations();
    if (Array.isArray(list)) writeRecentsCache(list);
    return list;
  },
});

export const favouritesQuery = queryOptions({
  queryKey: ['favourites'] as const,
  queryFn: listFavourites,
});

export const workItemsQuery = queryOptions({
  queryKey: ['work-items'] as const,
  queryFn: () => listWorkItems(),
});

/** The person's running timer, wherever and whenever it was started. */
export const currentTimerQuery = queryOptions({
  queryKey: [...TIME_ENTRIES_KEY, 'timer', 'current'] as const,
  queryFn: currentTimer,
});

/** One project's work items, for forms that load them per chosen project. */
export function projectWorkItemsQuery(projectId: string) {
  return queryOptions({
    queryKey: ['work-items', 'project', projectId] as const,
    queryFn: () => listWorkItems(projectId),
  });
}
