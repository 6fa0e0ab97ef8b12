import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

export interface Member {
  id: string;
  name: string;
  email?: string;
  role?: string;
  status?: string;
}

export function listActiveMembers(): Promise<Member[]> {
  return request('/members?status=active');
}

/** The organisation's active people, for the allocation and project-manager pickers. */
export const activeMembersQuery = queryOptions({
  queryKey: ['members', 'active'] as const,
  queryFn: listActiveMembers,
});
