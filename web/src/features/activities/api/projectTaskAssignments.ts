import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

/** An activity allocated to a project, once per phase (and once without one). */
export interface TaskAssignment {
  id: string;
  taskId: string;
  phaseId: string | null;
  billable: boolean;
  hourlyRateMinor: number | null;
  budgetAmount: number | null;
}

export function listProjectTaskAssignments(projectId: string): Promise<TaskAssignment[]> {
  return request(`/projects/${encodeURIComponent(projectId)}/task-assignments`);
}

/** Under the key of the person's own allocations, so a change refreshes the pickers too. */
export const projectTaskAssignmentsKey = (projectId: string) =>
  ['task-assignments', 'project', projectId] as const;

export function projectTaskAssignmentsQuery(projectId: string) {
  return queryOptions({
    queryKey: projectTaskAssignmentsKey(projectId),
    queryFn: () => listProjectTaskAssignments(projectId),
  });
}
