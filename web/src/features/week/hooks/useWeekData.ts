import { useCallback, useMemo } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { errorMessage } from '../../../lib/api/errors';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';
import { addDays } from '../../../lib/format/dates';
import { activeTasksQuery, type Activity } from '../../activities/api/tasks';
import { taskAssignmentsQuery } from '../../activities/api/taskAssignments';
import { phasesQuery, type Phase } from '../../phases/api/phases';
import { activeProjectsQuery, myProjectsQuery, type Project } from '../../projects/api/projects';
import { currentTimerQuery, timeEntriesQuery, type TimeEntry } from '../../time/api/timeEntries';
import type { Assignment } from '../../time/rules';
import { useUnlistedProjects } from '../../time/hooks/useUnlistedProjects';
import { weekApprovalsQuery, type WeekApproval } from '../api/weekApprovals';

export const WEEK_POLL_MS = 10_000;

const NONE: never[] = [];

function groupBy<T extends { projectId?: string }>(items: readonly T[]): Record<string, T[]> {
  const groups: Record<string, T[]> = {};
  for (const item of items) if (item.projectId) (groups[item.projectId] ??= []).push(item);
  return groups;
}

export interface WeekData {
  weekEntries: TimeEntry[];
  recentEntries: TimeEntry[];
  running: TimeEntry | null;
  activeProjects: Project[];
  assignedProjects: Project[];
  projectsById: Map<string, Project>;
  activities: Activity[];
  activitiesById: Map<string, Activity>;
  phasesByProject: Record<string, Phase[]>;
  assignmentsByProject: Record<string, Assignment[]>;
  approvals: WeekApproval[];
}

/**
 * The Week view's reads for the week starting on `first` (none until the week start is
 * known). The week's entries and the running timer reload every 10 s; the approvals are
 * read only with the approvals feature on, and a failure there counts as none.
 */
export function useWeekData(
  first: string | null,
  today: string,
  userId: string | undefined,
  approvalsOn: boolean,
) {
  const client = useQueryClient();
  const ready = first !== null;
  const week = useQuery({
    ...timeEntriesQuery({ from: first ?? '', to: first ? addDays(first, 6) : '', userId }),
    enabled: ready,
    refetchInterval: WEEK_POLL_MS,
  });
  const recent = useQuery({
    ...timeEntriesQuery({ from: addDays(today, -13), to: today, userId }),
    enabled: ready,
  });
  const current = useQuery({ ...currentTimerQuery, refetchInterval: WEEK_POLL_MS });
  const projects = useQuery(activeProjectsQuery);
  const mine = useQuery(myProjectsQuery);
  const activities = useQuery(activeTasksQuery);
  const phases = useQuery(phasesQuery);
  const assignments = useQuery(taskAssignmentsQuery);
  const approvals = useQuery({
    ...weekApprovalsQuery(userId ?? '', first ?? ''),
    enabled: ready && approvalsOn && !!userId,
  });

  const unlisted = useUnlistedProjects(
    projects.data ? [...projects.data, ...(mine.data ?? NONE)] : null,
    week.data ? [...week.data, ...(recent.data ?? NONE)] : null,
  );

  const required = [week, recent, current, projects, mine, activities, phases, assignments];
  const loading =
    !ready || required.some((query) => query.isPending && query.fetchStatus !== 'idle');
  // A poll that fails keeps what the page shows; only a read with nothing to show is an error.
  const failure = required.find((query) => query.isError && query.data === undefined);
  const loadError = failure ? errorMessage(failure.error, 'Failed to load week') : null;

  const data = useMemo<WeekData>(() => {
    const active = (projects.data ?? NONE).filter(
      (project) => project.active !== false && !project.archivedAt,
    );
    const projectsById = new Map<string, Project>();
    for (const project of [
      ...(unlisted.data ?? NONE),
      ...(mine.data ?? NONE),
      ...(projects.data ?? NONE),
    ])
      projectsById.set(project.id, project);
    const weekEntries = week.data ?? NONE;
    const activityList = (activities.data ?? NONE) as Activity[];
    const running =
      weekEntries.find((entry) => entry.isRunning) ??
      (current.data && current.data.isRunning ? current.data : null);
    return {
      weekEntries,
      recentEntries: recent.data ?? NONE,
      running,
      activeProjects: active,
      assignedProjects: mine.data ?? NONE,
      projectsById,
      activities: activityList,
      activitiesById: new Map(activityList.map((activity) => [activity.id, activity])),
      phasesByProject: groupBy((phases.data ?? NONE) as Phase[]),
      assignmentsByProject: groupBy(assignments.data ?? NONE),
      approvals: approvalsOn && approvals.isSuccess ? approvals.data : NONE,
    };
  }, [
    week.data,
    recent.data,
    current.data,
    projects.data,
    mine.data,
    unlisted.data,
    activities.data,
    phases.data,
    assignments.data,
    approvalsOn,
    approvals.isSuccess,
    approvals.data,
  ]);

  // Reads the time entries again, for when no successful write has told the page of a change.
  const reloadEntries = useCallback(
    () => client.invalidateQueries({ queryKey: TIME_ENTRIES_KEY }),
    [client],
  );
  // A successful write's change announcement has already started these reads again; this
  // waits for those answers instead of restarting the reads, which sent each of them twice.
  const entriesAfterWrite = useCallback(
    () => client.invalidateQueries({ queryKey: TIME_ENTRIES_KEY }, { cancelRefetch: false }),
    [client],
  );
  const replaceApproval = useCallback(
    (approval: WeekApproval) => {
      if (!userId || !first) return;
      client.setQueryData(weekApprovalsQuery(userId, first).queryKey, (list) => [
        ...(list ?? []).filter(
          (item) => !(item.userId === approval.userId && item.weekStart.slice(0, 10) === first),
        ),
        approval,
      ]);
    },
    [client, userId, first],
  );
  const reloadApprovals = useCallback(
    () =>
      userId && first
        ? client.invalidateQueries({ queryKey: weekApprovalsQuery(userId, first).queryKey })
        : Promise.resolve(),
    [client, userId, first],
  );

  // Until the approvals answer, the week's status is unknown, not "Not submitted".
  const approvalsLoading = approvalsOn && approvals.isPending && approvals.fetchStatus !== 'idle';

  return {
    data,
    loading,
    loadError,
    approvalsLoading,
    reloadEntries,
    entriesAfterWrite,
    replaceApproval,
    reloadApprovals,
  };
}
