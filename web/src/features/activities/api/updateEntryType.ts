import { jsonBody, request } from '../../../lib/api/client';

export interface EntryTypeChange {
  name: string;
  billable: boolean;
  paid: boolean;
  productive: boolean;
}

export function updateEntryType(id: string, change: EntryTypeChange) {
  return request(`/entry-types/${encodeURIComponent(id)}`, {
    method: 'PATCH',
    body: jsonBody(change),
  });
}
