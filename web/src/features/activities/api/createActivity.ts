import { jsonBody, request } from '../../../lib/api/client';

export function createActivity(activity: {
  name: string;
  entry_type_id: string;
  default_hourly_rate_minor: number | null;
  phase_ids: string[];
}): Promise<unknown> {
  return request('/tasks', { method: 'POST', body: jsonBody(activity) });
}
