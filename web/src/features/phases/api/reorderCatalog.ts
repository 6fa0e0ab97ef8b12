import { jsonBody, request } from '../../../lib/api/client';
import type { CatalogPhase } from './phaseCatalog';

/** Sends every phase in the new order; the answer is the reordered catalog. */
export function reorderCatalog(ids: readonly string[]): Promise<CatalogPhase[]> {
  return request('/phases/reorder', { method: 'POST', body: jsonBody({ ids }) });
}
