import { queryOptions } from '@tanstack/react-query';
import { queryString, request } from '../../../lib/api/client';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';

export type WarnLevel = 'none' | 'amber' | 'red';

/** One budget line; money fields only for money budgets, null where unknown. */
export interface BudgetLine {
  budgetSeconds?: number | null;
  spentSeconds?: number | null;
  remainingSeconds?: number | null;
  budgetMinor?: number | null;
  spentMinor?: number | null;
  remainingMinor?: number | null;
  currency?: string | null;
  pctUsed?: number | null;
  isOverBudget?: boolean;
  warnLevel?: WarnLevel;
  dataStatus?: 'complete' | 'incomplete';
}

export interface BudgetStatus {
  budgetBy: string;
  budgetIsMonthly?: boolean;
  overBudgetPct?: number | null;
  project: BudgetLine | null;
  assignments: (BudgetLine & { taskId: string; phaseId: string | null })[];
}

export function getBudgetStatus(projectId: string, on: string): Promise<BudgetStatus> {
  return request(`/projects/${encodeURIComponent(projectId)}/budget-status${queryString({ on })}`);
}

/**
 * A project's budget status for the month of `on`. Time entries spend the budget, so the
 * read sits under the time-entry key and refreshes with every change.
 */
export function budgetStatusQuery(projectId: string, on: string) {
  return queryOptions({
    queryKey: [...TIME_ENTRIES_KEY, 'budget-status', projectId, on.slice(0, 7)] as const,
    queryFn: () => getBudgetStatus(projectId, on),
    staleTime: Infinity,
  });
}
