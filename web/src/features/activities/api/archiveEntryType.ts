import { request } from '../../../lib/api/client';

/** Archiving is soft: activities and recorded time keep the type. */
export function archiveEntryType(id: string): Promise<unknown> {
  return request(`/entry-types/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
