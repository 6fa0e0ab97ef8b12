import { useCallback, useMemo } from 'react';
import {
  keepPreviousData,
  useQuery,
  useQueryClient,
  type QueryClient,
} from '@tanstack/react-query';
import { errorMessage } from '../../../lib/api/errors';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';
import { activeTasksQuery, type Activity } from '../../activities/api/tasks';
import { taskAssignmentsQuery } from '../../activities/api/taskAssignments';
import { phasesQuery, type Phase } from '../../phases/api/phases';
import { activeProjectsQuery, myProjectsQuery, type Project } from '../../projects/api/projects';
import {
  currentTimerQuery,
  favouritesQuery,
  recentCombinationsQuery,
  timeEntriesQuery,
  type Favourite,
  type TimeEntry,
} from '../../time/api/timeEntries';
import type { Assignment } from '../../time/rules';
import { useUnlistedProjects } from '../../time/hooks/useUnlistedProjects';
import { dayEntries } from '../rules';

export const DAY_POLL_MS = 10_000;

const NONE: never[] = [];

function groupBy<T extends { projectId: string }>(items: readonly T[]): Record<string, T[]> {
  const groups: Record<string, T[]> = {};
  for (const item of items) (groups[item.projectId] ??= []).push(item);
  return groups;
}

/** What the add-entry form offers and names, built from the shared reads. */
export interface EntryFormLists {
  /** Active projects alone: what the dialog offers. */
  activeProjects: Project[];
  /** Active projects and any others known to the caller: for names. */
  projectsById: Map<string, Project>;
  /** Null for people who are neither admin nor manager. */
  assignedProjectIds: Set<string> | null;
  activities: Activity[];
  activitiesById: Map<string, Activity>;
  phasesByProject: Record<string, Phase[]>;
  phasesById: Map<string, Phase>;
  assignmentsByProject: Record<string, Assignment[]>;
}

export interface EntryFormReads {
  projects: readonly Project[] | undefined;
  /** Projects outside the active list that entries refer to. */
  otherProjects?: readonly Project[];
  /** The person's own projects; undefined when unread or failed. */
  mine: readonly Project[] | undefined;
  activities: readonly Activity[] | undefined;
  phases: readonly Phase[] | undefined;
  assignments: readonly (Assignment & { projectId: string })[] | undefined;
  staff: boolean;
}

/**
 * The Day view and the shell's add-time dialog build their lists here, so both offer the
 * same projects and agree on which ones the person is assigned to.
 */
export function entryFormLists(reads: EntryFormReads): EntryFormLists {
  const active = (reads.projects ?? NONE).filter(
    (project) => project.active !== false && !project.archivedAt,
  );
  const projectsById = new Map<string, Project>();
  for (const project of [...(reads.projects ?? NONE), ...(reads.otherProjects ?? NONE)])
    projectsById.set(project.id, project);
  const phaseList = (reads.phases ?? NONE) as Phase[];
  const activityList = (reads.activities ?? NONE) as Activity[];
  return {
    activeProjects: active,
    projectsById,
    // When the person's own list cannot be read, every active project counts as theirs.
    assignedProjectIds: reads.staff
      ? new Set((reads.mine ?? active).map((project) => project.id))
      : null,
    activities: activityList,
    activitiesById: new Map(activityList.map((activity) => [activity.id, activity])),
    phasesByProject: groupBy(phaseList),
    phasesById: new Map(phaseList.map((phase) => [phase.id, phase])),
    assignmentsByProject: groupBy(reads.assignments ?? NONE),
  };
}

/** What the add-entry dialog needs: the lists, and the running timer, which changes its buttons. */
export interface EntryFormData extends EntryFormLists {
  running: TimeEntry | null;
}

export interface DayData extends EntryFormData {
  stopped: TimeEntry[];
  favourites: Favourite[];
}

/** A saved or changed favourite changes the chips: favourites and recents both reload. */
export function refreshFavourites(client: QueryClient) {
  return Promise.all([
    client.invalidateQueries({ queryKey: favouritesQuery.queryKey }),
    client.invalidateQueries({ queryKey: recentCombinationsQuery.queryKey }),
  ]);
}

/**
 * The Day view's reads. Entries and the running timer refresh every 10 s and on every
 * time-entry change (through the shared key); the lists that rarely change are read once.
 */
export function useDayData(date: string, userId: string | undefined, staff: boolean) {
  const client = useQueryClient();
  const entries = useQuery({
    ...timeEntriesQuery({ from: date, to: date, userId }),
    refetchInterval: DAY_POLL_MS,
    placeholderData: keepPreviousData,
  });
  const current = useQuery({ ...currentTimerQuery, refetchInterval: DAY_POLL_MS });
  const projects = useQuery(activeProjectsQuery);
  const mine = useQuery({ ...myProjectsQuery, enabled: staff });
  const activities = useQuery(activeTasksQuery);
  const phases = useQuery(phasesQuery);
  const assignments = useQuery(taskAssignmentsQuery);
  const favourites = useQuery(favouritesQuery);

  const unlisted = useUnlistedProjects(
    projects.data ?? null,
    entries.data ? [...entries.data, ...(current.data ? [current.data] : [])] : null,
  );

  const required = [entries, current, projects, activities, phases, assignments];
  const loading = required.some((query) => query.isPending && query.fetchStatus !== 'idle');
  // A poll that fails keeps what the page shows; only a read with nothing to show is an error.
  const failure = required.find((query) => query.isError && query.data === undefined);
  const loadError = failure ? errorMessage(failure.error, 'Failed to load day') : null;

  const data = useMemo<DayData>(
    () => ({
      ...dayEntries(entries.data ?? NONE, current.data),
      ...entryFormLists({
        projects: projects.data,
        otherProjects: unlisted.data,
        mine: mine.data,
        activities: activities.data,
        phases: phases.data,
        assignments: assignments.data,
        staff,
      }),
      favourites: favourites.data ?? NONE,
    }),
    [
      entries.data,
      current.data,
      projects.data,
      unlisted.data,
      mine.data,
      staff,
      activities.data,
      phases.data,
      assignments.data,
      favourites.data,
    ],
  );

  const reloadEntries = useCallback(
    () => client.invalidateQueries({ queryKey: TIME_ENTRIES_KEY }, { cancelRefetch: false }),
    [client],
  );
  const reloadFavourites = useCallback(() => refreshFavourites(client), [client]);

  return { data, loading, loadError, reloadEntries, reloadFavourites };
}
