import { queryOptions } from '@tanstack/react-query';
import { statusParam, type ListStatus } from '../../../components/StatusFilter';
import { queryString, request } from '../../../lib/api/client';

export interface Project {
  id: string;
  name: string;
  code?: string | null;
  clientId?: string | null;
  archivedAt?: string | null;
  type?: string | null;
  billBy?: string | null;
  budgetBy?: string | null;
  active?: boolean;
}

/** The record with the details the project page edits. */
export interface ProjectDetail extends Project {
  hourlyRateMinor?: number | null;
  feeMinor?: number | null;
  budgetAmount?: number | null;
  budgetIsMonthly?: boolean;
  overBudgetPct?: number | null;
  startsOn?: string | null;
  endsOn?: string | null;
  notes?: string | null;
  currencyOverride?: string | null;
  effectiveCurrency?: string | null;
  viewerIsPm?: boolean;
}

export function listProjects(
  status: ListStatus = 'active',
  filters: { mine?: boolean; assignedOnly?: boolean } = {},
): Promise<Project[]> {
  const query = queryString({
    status: statusParam(status),
    mine: filters.mine ? 'true' : undefined,
    assigned_only: filters.assignedOnly ? 'true' : undefined,
  });
  return request(`/projects${query}`);
}

export function getProject(id: string): Promise<ProjectDetail> {
  return request(`/projects/${encodeURIComponent(id)}`);
}

/** Every project read sits under this key; a change to a project invalidates it. */
export const PROJECTS_KEY = ['projects'] as const;

/** Every active project; read again by each view that mounts. */
export const activeProjectsQuery = queryOptions({
  queryKey: [...PROJECTS_KEY, 'active'] as const,
  queryFn: () => listProjects(),
});

/** The person's active projects that they are assigned to. */
export const myProjectsQuery = queryOptions({
  queryKey: [...PROJECTS_KEY, 'mine'] as const,
  queryFn: () => listProjects('active', { mine: true, assignedOnly: true }),
});

/** The projects page's list for one status filter. */
export function projectListQuery(status: ListStatus) {
  return queryOptions({
    queryKey: [...PROJECTS_KEY, 'list', status] as const,
    queryFn: () => listProjects(status),
  });
}

export function projectQuery(id: string) {
  return queryOptions({
    queryKey: [...PROJECTS_KEY, 'one', id] as const,
    queryFn: () => getProject(id),
  });
}
