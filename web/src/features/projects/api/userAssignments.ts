import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

/** A person allocated to a project; being allocated gives them access to it. */
export interface UserAssignment {
  id: string;
  userId: string;
  isProjectManager: boolean;
  useDefaultRates: boolean;
  hourlyRateMinor: number | null;
  costRateMinor: number | null;
  budgetAmount: number | null;
}

export function listUserAssignments(projectId: string): Promise<UserAssignment[]> {
  return request(`/projects/${encodeURIComponent(projectId)}/user-assignments`);
}

export const userAssignmentsKey = (projectId: string) => ['user-assignments', projectId] as const;

export function userAssignmentsQuery(projectId: string) {
  return queryOptions({
    queryKey: userAssignmentsKey(projectId),
    queryFn: () => listUserAssignments(projectId),
  });
}
