import { queryOptions } from '@tanstack/react-query';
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

export type ProjectStatus = 'active' | 'archived' | 'all';

export function listProjects(
  status: ProjectStatus = 'active',
  filters: { mine?: boolean; assignedOnly?: boolean } = {},
): Promise<Project[]> {
  const query = queryString({
    status: status === 'active' ? undefined : status,
    mine: filters.mine ? 'true' : undefined,
    assigned_only: filters.assignedOnly ? 'true' : undefined,
  });
  return request(`/projects${query}`);
}

export function getProject(id: string): Promise<Project> {
  return request(`/projects/${encodeURIComponent(id)}`);
}

/** Every active project; read again by each view that mounts. */
export const activeProjectsQuery = queryOptions({
  queryKey: ['projects', 'active'] as const,
  queryFn: () => listProjects(),
});

/** The person's active projects that they are assigned to. */
export const myProjectsQuery = queryOptions({
  queryKey: ['projects', 'mine'] as const,
  queryFn: () => listProjects('active', { mine: true, assignedOnly: true }),
});
