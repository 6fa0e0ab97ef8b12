import { jsonBody, request } from '../../../lib/api/client';

/**
 * Creates a client in the caller's organisation. The project dialog names one only; a currency is
 * sent only when one was chosen, so the client otherwise follows the organisation's default.
 */
export function createClient(name: string, currency?: string): Promise<{ id: string }> {
  return request('/clients', {
    method: 'POST',
    body: jsonBody(currency ? { name, currency } : { name }),
  });
}
