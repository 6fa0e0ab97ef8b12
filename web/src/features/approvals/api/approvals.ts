import { queryOptions } from '@tanstack/react-query';
import { jsonBody, queryString, request } from '../../../lib/api/client';
import { startOfWeek } from '../../../lib/format/dates';

export type ApprovalStatus = 'pending' | 'approved' | 'rejected';

export interface Approval {
  id: string;
  userId: string;
  /** The week's first day; the service may send a timestamp, so readers keep ten characters. */
  weekStart: string;
  status: ApprovalStatus;
  note?: string | null;
  submittedAt?: string | null;
  reviewedAt?: string | null;
}

export interface ApprovalFilters {
  status?: ApprovalStatus;
  userId?: string;
  from?: string;
  to?: string;
}

export function listApprovals(filters: ApprovalFilters = {}): Promise<Approval[]> {
  return request(
    `/approvals${queryString({
      status: filters.status,
      user_id: filters.userId,
      from: filters.from,
      to: filters.to,
    })}`,
  );
}

/** Approve with the trimmed note; a blank note is sent as null. */
export function approveWeek(id: string, note: string): Promise<Approval> {
  const trimmed = note.trim();
  return request(`/approvals/${encodeURIComponent(id)}/approve`, {
    method: 'POST',
    body: jsonBody({ note: trimmed === '' ? null : trimmed }),
  });
}

/** Reject with the trimmed note; a blank note is sent as empty text, never null. */
export function rejectWeek(id: string, note: string): Promise<Approval> {
  return request(`/approvals/${encodeURIComponent(id)}/reject`, {
    method: 'POST',
    body: jsonBody({ note: note.trim() }),
  });
}

/** Every approval read sits under this key. */
export const APPROVALS_KEY = ['approvals'] as const;

/** The review queue for one set of filters; week starts cut to their calendar date. */
export function approvalQueueQuery(filters: ApprovalFilters) {
  return queryOptions({
    queryKey: [...APPROVALS_KEY, 'queue', filters] as const,
    queryFn: async () => {
      const approvals = await listApprovals(filters);
      return approvals.map((approval) => ({
        ...approval,
        weekStart: String(approval.weekStart).slice(0, 10),
      }));
    },
  });
}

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
