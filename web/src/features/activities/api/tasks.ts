import { queryOptions } from '@tanstack/react-query';
import { statusParam, type ListStatus } from '../../../components/StatusFilter';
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
  entryTypeId?: string | null;
  entryTypeName?: string | null;
  entryTypeBillable?: boolean | null;
  entryTypePaid?: boolean | null;
  entryTypeProductive?: boolean | null;
  defaultHourlyRateMinor?: number | null;
}

export function listTasks(status: ListStatus = 'active'): Promise<Activity[]> {
  return request(`/tasks${queryString({ status: statusParam(status) })}`);
}

/** Every activity list sits under this key; a change to an activity invalidates it. */
export const TASKS_KEY = ['tasks'] as const;

/** The active activities; they change rarely, so one read serves the page load. */
export const activeTasksQuery = queryOptions({
  queryKey: ['tasks', 'active'] as const,
  queryFn: () => listTasks(),
  staleTime: Infinity,
});

/** The activities page's list for one status filter. */
export function tasksQuery(status: ListStatus) {
  return queryOptions({
    queryKey: ['tasks', 'list', status] as const,
    queryFn: () => listTasks(status),
  });
}
