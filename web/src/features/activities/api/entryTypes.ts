import { queryOptions } from '@tanstack/react-query';
import { queryString, request } from '../../../lib/api/client';

/** Decides whether time is billable, paid and counted as productive. */
export interface EntryType {
  id: string;
  name: string;
  billable: boolean;
  paid: boolean;
  productive: boolean;
  systemKey: string | null;
  archivedAt: string | null;
}

export function listEntryTypes(status: 'active' | 'all' = 'active'): Promise<EntryType[]> {
  return request(`/entry-types${queryString({ status: status === 'all' ? 'all' : undefined })}`);
}

export const ENTRY_TYPES_KEY = ['entry-types'] as const;

export const allEntryTypesQuery = queryOptions({
  queryKey: [...ENTRY_TYPES_KEY, 'all'] as const,
  queryFn: () => listEntryTypes('all'),
});
