import { request } from '../../../lib/api/client';

export function removeUserAssignment(id: string): Promise<unknown> {
  return request(`/user-assignments/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
