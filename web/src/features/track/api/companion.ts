import { queryOptions } from '@tanstack/react-query';
import { idempotencyKey, jsonBody, queryString, request } from '../../../lib/api/client';
import { ApiError } from '../../../lib/api/errors';
import { startOfWeek } from '../../../lib/format/dates';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';
import {
  currentTimer,
  listTimeEntries,
  stopTimer,
  type TimeEntry,
} from '../../time/api/timeEntries';
import type { Assignment } from '../../time/rules';
import type { ReviewRange } from '../rules';

export interface Phase {
  id: string;
  name: string;
  projectId: string;
  sortOrder: number;
  archivedAt?: string | null;
}

export interface Approval {
  id: string;
  userId: string;
  weekStart: string;
  status: string;
}

export interface MyWorkItem {
  key: string;
  label: string;
  projectId: string | null;
  projectName?: string | null;
  phaseId: string | null;
  taskId: string | null;
  workItemId: string | null;
  notes: string | null;
  unavailableReason?: string | null;
}

export interface MyWorkItems {
  configured: boolean;
  reportName: string | null;
  items: MyWorkItem[];
}

export function listPhases(): Promise<Phase[]> {
  return request('/phases');
}

export function listTaskAssignments(): Promise<(Assignment & { projectId: string })[]> {
  return request('/task-assignments');
}

export function listApprovals(filters: {
  userId?: string;
  from: string;
  to: string;
}): Promise<Approval[]> {
  return request(
    `/approvals${queryString({ user_id: filters.userId, from: filters.from, to: filters.to })}`,
  );
}

export function myWorkItems(): Promise<MyWorkItems> {
  return request('/smartsheet/my-work-report/items');
}

export const phasesQuery = queryOptions({ queryKey: ['phases'] as const, queryFn: listPhases });

export const taskAssignmentsQuery = queryOptions({
  queryKey: ['task-assignments'] as const,
  queryFn: listTaskAssignments,
});

export const myWorkItemsQuery = queryOptions({
  queryKey: ['my-work-items'] as const,
  queryFn: myWorkItems,
});

/**
 * Entries of the range plus today's, merged by id with the later copy winning, and the
 * running timer wherever it is: one started on an earlier day and still running lies
 * outside both lists but is still the person's timer.
 */
export function companionEntriesQuery(range: ReviewRange, today: string, userId?: string) {
  return queryOptions({
    queryKey: [...TIME_ENTRIES_KEY, 'companion', { range, today, userId }] as const,
    queryFn: async () => {
      const [inRange, ofToday, running] = await Promise.all([
        listTimeEntries({ from: range.from, to: range.to, userId }),
        range.containsToday
          ? Promise.resolve([] as TimeEntry[])
          : listTimeEntries({ from: today, to: today, userId }),
        currentTimer(),
      ]);
      const merged = new Map<string, TimeEntry>();
      for (const entry of [...inRange, ...ofToday, ...(running ? [running] : [])])
        merged.set(entry.id, entry);
      return [...merged.values()];
    },
  });
}

/** Approval status by the Monday of each week from the one holding `from` to `to`. */
export function approvalsByWeekQuery(from: string, to: string, userId?: string) {
  return queryOptions({
    queryKey: ['approvals', 'by-week', { from, to, userId }] as const,
    queryFn: async () => {
      const approvals = await listApprovals({ userId, from: startOfWeek(from, 1), to });
      const byWeek: Record<string, string> = {};
      for (const approval of approvals) {
        if (userId && approval.userId && approval.userId !== userId) continue;
        // The review card looks weeks up by their Monday.
        byWeek[startOfWeek(String(approval.weekStart).slice(0, 10), 1)] = approval.status;
      }
      return byWeek;
    },
  });
}

/** Row operations of tracked Smartsheet sheets, as replayed from the companion's outbox. */
export function rowTimerStart(payload: Record<string, unknown>, key = idempotencyKey()) {
  return request('/track/timer/start', {
    method: 'POST',
    body: jsonBody({ ...payload, idempotency_key: key }),
  });
}

export function rowLogEntry(payload: Record<string, unknown>, key = idempotencyKey()) {
  return request('/track/log', {
    method: 'POST',
    body: jsonBody({ ...payload, idempotency_key: key }),
  });
}

/**
 * Replays a stop queued while the service could not be reached. It names the entry that was
 * running when it was queued, so it cannot stop a timer started since; finding no timer
 * running means the stop already happened, so that counts as done.
 */
export async function replayTimerStop(
  payload: Record<string, unknown>,
  key: string,
): Promise<TimeEntry | null> {
  const entryId = typeof payload.entry_id === 'string' ? payload.entry_id : undefined;
  try {
    return await stopTimer(key, entryId);
  } catch (error) {
    if (error instanceof ApiError && error.code === 'no_running_timer') return null;
    throw error;
  }
}
