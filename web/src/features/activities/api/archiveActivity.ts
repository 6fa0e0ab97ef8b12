import { request } from '../../../lib/api/client';

/** Archiving is soft: recorded time keeps the activity. */
export function archiveActivity(id: string): Promise<unknown> {
  return request(`/tasks/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
