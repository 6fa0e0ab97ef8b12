import { jsonBody, request } from '../../../lib/api/client';
import type { TaskAssignment } from './projectTaskAssignments';

export interface TaskAssignmentChange {
  phase_id?: string | null;
  billable: boolean;
  hourly_rate_minor: number | null;
  budget_amount?: number | null;
}

export function updateTaskAssignment(
  id: string,
  change: TaskAssignmentChange,
): Promise<TaskAssignment> {
  return request(`/task-assignments/${encodeURIComponent(id)}`, {
    method: 'PATCH',
    body: jsonBody(change),
  });
}
