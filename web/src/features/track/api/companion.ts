import { idempotencyKey, jsonBody, queryString, request } from '../../../lib/api/client';
import { ApiError } from '../../../lib/api/errors';
import { stopTimer, type TimeEntry } from '../../time/api/timeEntries';
import type { Activity, Assignment, ProjectRecord } from '../../time/rules';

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

/** The person's active projects that they are assigned to. */
export function listMyProjects(): Promise<ProjectRecord[]> {
  return request(`/projects${queryString({ mine: 'true', assigned_only: 'true' })}`);
}

export function getProject(id: string): Promise<ProjectRecord> {
  return request(`/projects/${encodeURIComponent(id)}`);
}

export function listActivities(): Promise<Activity[]> {
  return request('/tasks');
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
