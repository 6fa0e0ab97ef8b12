import { jsonBody, request } from '../../../lib/api/client';
import type { CommercialScope } from './commercialScopes';

/** New commercial terms for one phase's scope; they replace the ones in force from `effectiveFrom`. */
export interface PhaseTerms {
  scopeId: string;
  effectiveFrom: string;
  currency: string | null;
  setupState: 'active';
  pricingModel: 'inherit' | 'fixed_fee' | 'time_and_materials' | 'non_billable';
  billBy: string;
  invoiceBy: string;
  fixedFeeMinor: number | null;
  hourlyRateMinor: number | null;
}

/** Terms are kept per client, so the project's client owns the change. */
export function setPhaseTerms(clientId: string, terms: PhaseTerms): Promise<CommercialScope> {
  return request(`/clients/${encodeURIComponent(clientId)}/commercial-terms`, {
    method: 'POST',
    body: jsonBody(terms),
  });
}
