import { queryString, request } from '../../../lib/api/client';

export interface ProjectSummary {
  id: string;
  name: string;
  code?: string | null;
  clientId?: string | null;
  archivedAt?: string | null;
}

export type ProjectStatus = 'active' | 'archived' | 'all';

export function listProjects(
  status: ProjectStatus = 'active',
  filters: { mine?: boolean; assignedOnly?: boolean } = {},
): Promise<ProjectSummary[]> {
  const query = queryString({
    status: status === 'active' ? undefined : status,
    mine: filters.mine ? 'true' : undefined,
    assigned_only: filters.assignedOnly ? 'true' : undefined,
  });
  return request(`/projects${query}`);
}
