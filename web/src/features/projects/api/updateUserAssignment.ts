import { jsonBody, request } from '../../../lib/api/client';

export interface UserAssignmentChange {
  is_project_manager?: boolean;
  use_default_rates?: boolean;
  hourly_rate_minor?: number | null;
  cost_rate_minor?: number | null;
  budget_amount?: number | null;
}

export function updateUserAssignment(id: string, change: UserAssignmentChange) {
  return request(`/user-assignments/${encodeURIComponent(id)}`, {
    method: 'PATCH',
    body: jsonBody(change),
  });
}
