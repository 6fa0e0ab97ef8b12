import { queryOptions } from '@tanstack/react-query';
import { queryString, request } from '../../../lib/api/client';
import { startOfWeek } from '../../../lib/format/dates';

export interface Approval {
  id: string;
  userId: string;
  weekStart: string;
  status: string;
}

export function listApprovals(filters: {
  userId?: string;
  from: string;
  to: string;
}): Promise<Approval[]> {
  return request(
    `/approvals${queryString({ user_id: filters.userId, from: filters.from, to: filters.to })}`,
  );
}

/** Every approval read sits under this key. */
export const APPROVALS_KEY = ['approvals'] as const;

/** Approval status by the Monday of each week from the one holding `from` to `to`. */
export function approvalsByWeekQuery(from: string, to: string, userId?: string) {
  return queryOptions({
    queryKey: [...APPROVALS_KEY, 'by-week', { from, to, userId }] as const,
    queryFn: async () => {
      const approvals = await listApprovals({ userId, from: startOfWeek(from, 1), to });
      const byWeek: Record<string, string> = {};
      for (const approval of approvals) {
        if (userId && approval.userId && approval.userId !== userId) continue;
        // The review card looks weeks up by their Monday.
        byWeek[startOfWeek(String(approval.weekStart).slice(0, 10), 1)] = approval.status;
      }
      return byWeek;
    },
  });
}
