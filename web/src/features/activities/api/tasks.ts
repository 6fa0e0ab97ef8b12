import { queryOptions } from '@tanstack/react-query';
import { queryString, request } from '../../../lib/api/client';

/** A task; the interface calls it an activity. */
export interface Activity {
  id: string;
  name: string;
  archivedAt?: string | null;
  phaseIds?: string[] | null;
  phaseId?: string | null;
  phaseNames?: string[] | null;
  isDefault?: boolean;
  defaultBillable?: boolean;
}

export function listTasks(status: 'active' | 'archived' | 'all' = 'active'): Promise<Activity[]> {
  return request(`/tasks${queryString({ status: status === 'active' ? undefined : status })}`);
}

/** The active activities; they change rarely, so one read serves the page load. */
export const activeTasksQuery = queryOptions({
  queryKey: ['tasks', 'active'] as const,
  queryFn: () => listTasks(),
  staleTime: Infinity,
});
