import { jsonBody, queryString, request, timeEntryRequest } from '../../../lib/api/client';

export interface TimeEntry {
  id: string;
  userId: string;
  projectId: string;
  taskId: string | null;
  spentDate: string;
  hoursSeconds: number;
  isRunning: boolean;
  timerStartedAt: string | null;
  notes?: string | null;
}

export function listTimeEntries(
  filters: { from?: string; to?: string; userId?: string; projectId?: string } = {},
): Promise<TimeEntry[]> {
  const query = queryString({
    from: filters.from,
    to: filters.to,
    user_id: filters.userId,
    project_id: filters.projectId,
  });
  return request(`/time-entries${query}`);
}

export function stopTimer(): Promise<TimeEntry> {
  return timeEntryRequest('/time-entries/timer/stop', { method: 'POST', body: jsonBody({}) });
}
