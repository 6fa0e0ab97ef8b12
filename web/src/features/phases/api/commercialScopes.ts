import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

/** The pricing in force for one phase of a project. */
export interface CommercialScope {
  id: string;
  phaseId: string | null;
  pricingInheritance?: string | null;
  pricingModel?: string | null;
  billBy?: string | null;
  invoiceBy?: string | null;
  fixedFeeMinor?: number | null;
  hourlyRateMinor?: number | null;
  currency?: string | null;
  effectiveFrom?: string | null;
}

export function listCommercialScopes(projectId: string): Promise<CommercialScope[]> {
  return request(`/projects/${encodeURIComponent(projectId)}/commercial-scopes`);
}

export function commercialScopesQuery(projectId: string) {
  return queryOptions({
    queryKey: ['commercial-scopes', projectId] as const,
    queryFn: () => listCommercialScopes(projectId),
  });
}
