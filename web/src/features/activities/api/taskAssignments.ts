import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';
import type { Assignment } from '../../time/rules';

export function listTaskAssignments(): Promise<(Assignment & { projectId: string })[]> {
  return request('/task-assignments');
}

export const taskAssignmentsQuery = queryOptions({
  queryKey: ['task-assignments'] as const,
  queryFn: listTaskAssignments,
});
