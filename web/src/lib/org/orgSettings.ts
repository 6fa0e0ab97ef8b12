import { request } from '../api/client';

export interface OrgSettings {
  name?: string;
  timezone?: string;
  weekStartDay?: number;
  defaultCurrency?: string | null;
  activeCurrencies?: string[];
  currencyManagementEnabled?: boolean;
  onboardingCompletedAt?: string | null;
  onboardingSkippedAt?: string | null;
  [field: string]: unknown;
}

export function getOrgSettings(): Promise<OrgSettings> {
  return request('/orgs/me');
}
