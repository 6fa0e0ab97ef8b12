import { jsonBody, request } from '../../../lib/api/client';

/** Renames a catalog phase, and with it every project phase it is. */
export function renamePhase(phaseId: string, name: string): Promise<unknown> {
  return request(`/phases/${encodeURIComponent(phaseId)}`, {
    method: 'PATCH',
    body: jsonBody({ name }),
  });
}
