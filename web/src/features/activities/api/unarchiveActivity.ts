import { request } from '../../../lib/api/client';

export function unarchiveActivity(id: string): Promise<unknown> {
  return request(`/tasks/${encodeURIComponent(id)}/unarchive`, { method: 'POST' });
}
