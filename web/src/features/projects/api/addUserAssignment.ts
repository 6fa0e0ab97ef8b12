import { jsonBody, request } from '../../../lib/api/client';

export interface NewUserAssignment {
  user_id: string;
  is_project_manager: boolean;
  use_default_rates: boolean;
  hourly_rate_minor: number | null;
  cost_rate_minor: number | null;
  budget_amount: number | null;
}

export function addUserAssignment(projectId: string, assignment: NewUserAssignment) {
  return request(`/projects/${encodeURIComponent(projectId)}/user-assignments`, {
    method: 'POST',
    body: jsonBody(assignment),
  });
}
