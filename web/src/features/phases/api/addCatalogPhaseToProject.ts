import { request } from '../../../lib/api/client';

export function addCatalogPhaseToProject(projectId: string, phaseId: string): Promise<unknown> {
  return request(
    `/projects/${encodeURIComponent(projectId)}/phases/${encodeURIComponent(phaseId)}`,
    { method: 'POST' },
  );
}
