import { queryOptions } from '@tanstack/react-query';
import { queryString, request } from '../../../lib/api/client';
import { APPROVALS_KEY } from '../../approvals/api/approvals';

export interface WeekApproval {
  id: string;
  userId: string;
  /** A date or a timestamp; its first ten characters are the week's first day. */
  weekStart: string;
  status: string;
  note: string | null;
  submittedAt?: string | null;
  reviewedAt?: string | null;
}

/** The person's approvals of weeks starting between `from` and `to`. */
export function listWeekApprovals(userId: string, from: string, to: string) {
  return request<WeekApproval[]>(`/approvals${queryString({ user_id: userId, from, to })}`);
}

/** Sends the week starting on `first` for review; the answer is its approval. */
export function submitWeek(first: string): Promise<WeekApproval> {
  return request(`/approvals/weeks/${encodeURIComponent(first)}/submit`, { method: 'POST' });
}

/** The person's approval of one week, under the key every approval read shares. */
export function weekApprovalsQuery(userId: string, first: string) {
  return queryOptions({
    queryKey: [...APPROVALS_KEY, 'week', { userId, first }] as const,
    queryFn: () => listWeekApprovals(userId, first, first),
  });
}
