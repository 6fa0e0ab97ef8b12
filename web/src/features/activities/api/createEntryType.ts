import { jsonBody, request } from '../../../lib/api/client';

export function createEntryType(entryType: {
  name: string;
  billable: boolean;
  paid: boolean;
  productive: boolean;
}): Promise<unknown> {
  return request('/entry-types', { method: 'POST', body: jsonBody(entryType) });
}
