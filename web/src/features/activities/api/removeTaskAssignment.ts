import { request } from '../../../lib/api/client';

export function removeTaskAssignment(id: string): Promise<unknown> {
  return request(`/task-assignments/${encodeURIComponent(id)}`, { method: 'DELETE' });
}
