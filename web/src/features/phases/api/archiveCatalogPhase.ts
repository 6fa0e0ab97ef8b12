import { request } from '../../../lib/api/client';

/** Archiving is soft: time entries on the phase keep it. */
export function archiveCatalogPhase(id: string): Promise<unknown> {
  return request(`/phases/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
