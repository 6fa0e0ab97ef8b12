import { jsonBody, request } from '../../../lib/api/client';
import type { TaskAssignment } from './projectTaskAssignments';

export interface NewTaskAssignment {
  task_id: string;
  phase_id: string | null;
  billable: boolean;
  hourly_rate_minor: number | null;
  budget_amount?: number | null;
}

export function addTaskAssignment(
  projectId: string,
  assignment: NewTaskAssignment,
): Promise<TaskAssignment> {
  return request(`/projects/${encodeURIComponent(projectId)}/task-assignments`, {
    method: 'POST',
    body: jsonBody(assignment),
  });
}
