import { request } from '../../../lib/api/client';

/** Archiving is soft: the project leaves the active lists and keeps its history. */
export function archiveProject(id: string): Promise<unknown> {
  return request(`/projects/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
