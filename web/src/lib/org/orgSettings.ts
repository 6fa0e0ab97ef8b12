import { queryOptions } from '@tanstack/react-query';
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

/** Read once and shared by every page until it is invalidated after a change. */
export const orgSettingsQuery = queryOptions({
  queryKey: ['org-settings'] as const,
  queryFn: getOrgSettings,
  staleTime: Infinity,
});
