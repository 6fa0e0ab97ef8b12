import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';
import type { CatalogPhase } from './phaseCatalog';

/** A phase of one project; its order is the position within the project. */
export type ProjectPhase = CatalogPhase;

export function listProjectPhases(projectId: string): Promise<ProjectPhase[]> {
  return request(`/projects/${encodeURIComponent(projectId)}/phases`);
}

export const projectPhasesKey = (projectId: string) => ['phases', 'project', projectId] as const;

export function projectPhasesQuery(projectId: string) {
  return queryOptions({
    queryKey: projectPhasesKey(projectId),
    queryFn: () => listProjectPhases(projectId),
  });
}

/** In project order. */
export function byOrder<T extends { sortOrder: number }>(phases: readonly T[]): T[] {
  return [...phases].sort((a, b) => a.sortOrder - b.sortOrder);
}
