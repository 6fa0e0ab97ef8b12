import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

export interface Phase {
  id: string;
  name: string;
  projectId: string;
  sortOrder: number;
  archivedAt?: string | null;
}

export function listPhases(): Promise<Phase[]> {
  return request('/phases');
}

export const phasesQuery = queryOptions({ queryKey: ['phases'] as const, queryFn: listPhases });
