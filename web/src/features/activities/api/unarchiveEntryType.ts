import { request } from '../../../lib/api/client';

export function unarchiveEntryType(id: string): Promise<unknown> {
  return request(`/entry-types/${encodeURIComponent(id)}/unarchive`, { method: 'POST' });
}
