import { request } from '../../../lib/api/client';

export function unarchiveProject(id: string): Promise<unknown> {
  return request(`/projects/${encodeURIComponent(id)}/unarchive`, { method: 'POST' });
}
