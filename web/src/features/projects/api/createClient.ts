import { jsonBody, request } from '../../../lib/api/client';

/** Creates a client by name only, for a project started from a template with a new client. */
export function createClient(name: string): Promise<{ id: string }> {
  return request('/clients', { method: 'POST', body: jsonBody({ name }) });
}
