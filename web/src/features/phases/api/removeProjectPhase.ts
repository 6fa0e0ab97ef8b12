import { request } from '../../../lib/api/client';

/** Unassigns the phase from the project; its time history stays. */
export function removeProjectPhase(projectId: string, phaseId: string): Promise<unknown> {
  return request(
    `/projects/${encodeURIComponent(projectId)}/phases/${encodeURIComponent(phaseId)}`,
    { method: 'DELETE' },
  );
}
