import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

export interface Member {
  id: string;
  name: string;
  role?: string;
  status?: string;
}

/** Every person in the organisation, active or not, since past weeks belong to both. */
export function listMembers(): Promise<Member[]> {
  return request('/members?status=all');
}

export const allMembersQuery = queryOptions({
  queryKey: ['members', 'all'] as const,
  queryFn: listMembers,
});
