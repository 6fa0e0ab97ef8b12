import { useCallback, useMemo, useState } from 'react';
import {
  keepPreviousData,
  useQuery,
  useQueryClient,
  type UseQueryResult,
} from '@tanstack/react-query';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';
import { errorMessage } from '../../../lib/api/errors';
import { activeTasksQuery, type Activity } from '../../activities/api/tasks';
import { myProjectsQuery, type Project } from '../../projects/api/projects';
import {
  favouritesQuery,
  workItemsQuery,
  type Favourite,
  type TimeEntry,
  type WorkItem,
} from '../../time/api/timeEntries';
import type { Assignment } from '../../time/rules';
import { useUnlistedProjects } from '../../time/hooks/useUnlistedProjects';
import { taskAssignmentsQuery } from '../../activities/api/taskAssignments';
import { APPROVALS_KEY, approvalsByWeekQuery } from '../../approvals/api/approvals';
import { myWorkItemsQuery, type MyWorkItem } from '../../mywork/api/myWork';
import { phasesQuery, type Phase } from '../../phases/api/phases';
import { companionEntriesQuery } from '../api/companion';
import { withTimerEntry, type ReviewRange } from '../rules';

export const POLL_MS = 10_000;

export interface CompanionData {
  entries: TimeEntry[];
  projects: Project[];
  activities: Activity[];
  phasesByProject: Record<string, Phase[]>;
  assignmentsByProject: Record<string, Assignment[]>;
  workItemsByProject: Record<string, WorkItem[]>;
  favourites: Favourite[];
  myWorkItems: MyWorkItem[];
  myWorkReportName: string | null;
  approvalStatusByWeek: Record<string, string>;
}

const NONE: never[] = [];
const NO_WEEKS: Record<string, string> = {};

function groupBy<T extends { projectId: string }>(items: readonly T[]): Record<string, T[]> {
  const groups: Record<string, T[]> = {};
  for (const item of items) (groups[item.projectId] ??= []).push(item);
  return groups;
}

/** Settled: answered, failed, or never asked (a switched-off feature). */
function settled(query: UseQueryResult<unknown>): boolean {
  return !query.isPending || query.fetchStatus === 'idle';
}

export interface CompanionOptions {
  range: ReviewRange;
  today: string;
  userId?: string;
  enabled: (feature: string) => boolean;
}

/**
 * The companion's reads. Entries, approvals and favourites refresh every 10 s while the
 * page is visible, after every action and on every time-entry change; the lists that
 * rarely change are read once per mount.
 */
export function useCompanionData({ range, today, userId, enabled }: CompanionOptions) {
  const client = useQueryClient();
  const entriesRead = useMemo(
    () => companionEntriesQuery(range, today, userId),
    [range, today, userId],
  );
  const entries = useQuery({
    ...entriesRead,
    refetchInterval: POLL_MS,
    placeholderData: keepPreviousData,
  });
  const approvals = useQuery({
    ...approvalsByWeekQuery(range.from, range.to, userId),
    enabled: enabled('approvals'),
    refetchInterval: POLL_MS,
    placeholderData: keepPreviousData,
  });
  const favourites = useQuery({ ...favouritesQuery, refetchInterval: POLL_MS });
  const projects = useQuery(myProjectsQuery);
  const activities = useQuery(activeTasksQuery);
  const phases = useQuery(phasesQuery);
  const assignments = useQuery(taskAssignmentsQuery);
  const workItems = useQuery({ ...workItemsQuery, enabled: enabled('smartsheet.sheet_tracking') });
  const work = useQuery({ ...myWorkItemsQuery, enabled: enabled('my_work_items') });

  const unlisted = useUnlistedProjects(projects.data ?? null, entries.data ?? null);

  const required = [entries, projects, activities, phases, assignments, favourites];
  const loading = ![...required, approvals, workItems, work, unlisted].every(settled);

  // Only the first batch reports a failure; later ones keep the page as it is.
  const [firstBatch, setFirstBatch] = useState<{ done: boolean; error: string | null }>({
    done: false,
    error: null,
  });
  if (!firstBatch.done && !loading) {
    const failure = required.find((query) => query.isError && query.data === undefined);
    setFirstBatch({
      done: true,
      error: failure ? errorMessage(failure.error, 'Failed to load') : null,
    });
  }
  const setLoadError = useCallback(
    (error: string | null) => setFirstBatch({ done: true, error }),
    [],
  );

  const data = useMemo<CompanionData>(() => {
    const known = new Set((projects.data ?? NONE).map((project) => project.id));
    return {
      entries: entries.data ?? NONE,
      projects: [...(projects.data ?? NONE), ...(unlisted.data ?? NONE)],
      activities: activities.data ?? NONE,
      phasesByProject: groupBy(phases.data ?? NONE),
      assignmentsByProject: groupBy(assignments.data ?? NONE),
      workItemsByProject: groupBy(
        (workItems.data ?? NONE).filter((item) => known.has(item.projectId)),
      ),
      favourites: favourites.data ?? NONE,
      myWorkItems: work.data?.items ?? NONE,
      myWorkReportName: work.data?.reportName ?? null,
      approvalStatusByWeek: approvals.data ?? NO_WEEKS,
    };
  }, [
    entries.data,
    projects.data,
    unlisted.data,
    activities.data,
    phases.data,
    assignments.data,
    workItems.data,
    favourites.data,
    work.data,
    approvals.data,
  ]);

  // A reload already under way is the one asked for: it started after the change.
  const refresh = useCallback(async (): Promise<void> => {
    const options = { cancelRefetch: false };
    await Promise.all([
      client.invalidateQueries({ queryKey: TIME_ENTRIES_KEY }, options),
      client.invalidateQueries({ queryKey: APPROVALS_KEY }, options),
      client.invalidateQueries({ queryKey: favouritesQuery.queryKey }, options),
    ]);
  }, [client]);

  const entriesKey = entriesRead.queryKey;
  /** Shows a timer the service just started or stopped before the reload brings it. */
  const showTimer = useCallback(
    (entry: TimeEntry) =>
      client.setQueryData<TimeEntry[]>(entriesKey, (previous) =>
        withTimerEntry(previous ?? [], entry),
      ),
    [client, entriesKey],
  );
  const showFavourite = useCallback(
    (favourite: Favourite) =>
      client.setQueryData<Favourite[]>(favouritesQuery.queryKey, (previous) => [
        favourite,
        ...(previous ?? []).filter((item) => item.id !== favourite.id),
      ]),
    [client],
  );

  return {
    data,
    loading,
    loadError: firstBatch.error,
    setLoadError,
    refresh,
    showTimer,
    showFavourite,
  };
}
