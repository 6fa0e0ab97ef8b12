import { jsonBody, request } from '../../../lib/api/client';
import type { ProjectPhase } from './projectPhases';

/**
 * Sends the order seen before the move with the order wanted, so a move made meanwhile
 * elsewhere is refused instead of silently overwritten.
 */
export function reorderProjectPhases(
  projectId: string,
  expectedIds: readonly string[],
  ids: readonly string[],
): Promise<ProjectPhase[]> {
  return request(`/projects/${encodeURIComponent(projectId)}/phases/reorder`, {
    method: 'POST',
    body: jsonBody({ expected_ids: expectedIds, ids }),
  });
}
