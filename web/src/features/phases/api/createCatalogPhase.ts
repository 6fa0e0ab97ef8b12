import { jsonBody, request } from '../../../lib/api/client';

export function createCatalogPhase(name: string): Promise<unknown> {
  return request('/phases', { method: 'POST', body: jsonBody({ name }) });
}
