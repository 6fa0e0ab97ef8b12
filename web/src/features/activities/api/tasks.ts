import { queryString, request } from '../../../lib/api/client';

export interface Task {
  id: string;
  name: string;
  archivedAt?: string | null;
}

export function listTasks(status: 'active' | 'archived' | 'all' = 'active'): Promise<Task[]> {
  return request(`/tasks${queryString({ status: status === 'active' ? undefined : status })}`);
}
