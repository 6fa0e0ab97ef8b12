import { request } from '../../../lib/api/client';

export function unarchiveCatalogPhase(id: string): Promise<unknown> {
  return request(`/phases/${encodeURIComponent(id)}/unarchive`, { method: 'POST' });
}
