import { queryOptions } from '@tanstack/react-query';
import { statusParam, type ListStatus } from '../../../components/StatusFilter';
import { queryString, request } from '../../../lib/api/client';

/** A phase of the organisation's catalog; its order is organisation-wide. */
export interface CatalogPhase {
  id: string;
  name: string;
  sortOrder: number;
  archivedAt?: string | null;
}

export function listPhaseCatalog(status: ListStatus = 'active'): Promise<CatalogPhase[]> {
  return request(`/phases/catalog${queryString({ status: statusParam(status) })}`);
}

/** Every catalog read sits under this key; a change to the catalog invalidates it. */
export const PHASE_CATALOG_KEY = ['phases', 'catalog'] as const;

export function phaseCatalogQuery(status: ListStatus = 'active') {
  return queryOptions({
    queryKey: [...PHASE_CATALOG_KEY, status] as const,
    queryFn: () => listPhaseCatalog(status),
  });
}
