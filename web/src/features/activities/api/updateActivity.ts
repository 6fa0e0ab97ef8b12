import { jsonBody, request } from '../../../lib/api/client';
import type { Activity } from './tasks';

/** Changes one of the activity's phases, entry type or default rate. */
export function updateActivity(
  id: string,
  change:
    | { phase_ids: string[] }
    | { entry_type_id: string }
    | { default_hourly_rate_minor: number | null },
): Promise<Activity> {
  return request(`/tasks/${encodeURIComponent(id)}`, { method: 'PATCH', body: jsonBody(change) });
}
