import { jsonBody, request } from '../../../lib/api/client';
import type { ManualProjectPayload } from './manualProjectPayload';

export function createManualProject(payload: ManualProjectPayload): Promise<unknown> {
  return request('/projects/manual', { method: 'POST', body: jsonBody(payload) });
}
