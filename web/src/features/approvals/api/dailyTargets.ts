import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

export const WEEKDAY_KEYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'] as const;
export type WeekdayKey = (typeof WEEKDAY_KEYS)[number];

type TargetFields = {
  [K in WeekdayKey as `${K}TotalSeconds` | `${K}BillableSeconds`]: number;
};

/** One version of a person's daily targets, in force from `effectiveFrom` until the next. */
export interface DailyTargetVersion extends TargetFields {
  id: string;
  effectiveFrom: string;
}

export function listDailyTargets(memberId: string): Promise<DailyTargetVersion[]> {
  return request(`/members/${encodeURIComponent(memberId)}/daily-targets`);
}

export function dailyTargetsQuery(memberId: string) {
  return queryOptions({
    queryKey: ['members', 'daily-targets', memberId] as const,
    queryFn: () => listDailyTargets(memberId),
  });
}
