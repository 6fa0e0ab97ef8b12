import { jsonBody, request } from '../../../lib/api/client';
import type { ProjectPhase } from './projectPhases';

/** A new phase at the end of the project; it joins the catalog too. */
export function createProjectPhase(
  projectId: string,
  name: string,
  sortOrder: number,
): Promise<ProjectPhase> {
  return request(`/projects/${encodeURIComponent(projectId)}/phases`, {
    method: 'POST',
    body: jsonBody({ name, sort_order: sortOrder }),
  });
}
