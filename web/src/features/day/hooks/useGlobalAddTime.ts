import { useMemo, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { activeTasksQuery } from '../../activities/api/tasks';
import { taskAssignmentsQuery } from '../../activities/api/taskAssignments';
import { phasesQuery } from '../../phases/api/phases';
import { activeProjectsQuery, myProjectsQuery } from '../../projects/api/projects';
import { currentTimerQuery } from '../../time/api/timeEntries';
import { entryFormLists, type EntryFormData } from './useDayData';

export type GlobalAddTimeLoad =
  | { status: 'loading' }
  | { status: 'failed'; retry: () => void }
  | { status: 'ready'; data: EntryFormData };

/**
 * A read that another view on screen already holds (the Day view, say) is as current as
 * that view; any other is read afresh when the dialog opens. The count includes the
 * dialog's own observer.
 */
const onlyReader = (query: { getObserversCount: () => number }) => query.getObserversCount() <= 1;

/**
 * The reads behind the shell's add-time dialog, through the same cache entries the Day
 * view uses. The running timer and, for admins and managers, their own projects may fail:
 * the one then counts as none, the other as every active project.
 */
export function useGlobalAddTime(staff: boolean): GlobalAddTimeLoad {
  const projects = useQuery({ ...activeProjectsQuery, refetchOnMount: onlyReader });
  const activities = useQuery({ ...activeTasksQuery, refetchOnMount: onlyReader });
  const phases = useQuery({ ...phasesQuery, refetchOnMount: onlyReader });
  const assignments = useQuery({ ...taskAssignmentsQuery, refetchOnMount: onlyReader });
  const current = useQuery({ ...currentTimerQuery, refetchOnMount: onlyReader });
  const mine = useQuery({ ...myProjectsQuery, enabled: staff, refetchOnMount: onlyReader });

  const required = [projects, activities, phases, assignments];
  const reads = staff ? [...required, current, mine] : [...required, current];
  // A read waiting for the network to come back is still loading.
  const loading = reads.some((read) => read.fetchStatus !== 'idle');
  const failed = !loading && required.some((read) => read.isError || read.data === undefined);
  const complete = !loading && !failed;

  // Once shown, the form stays: a later refresh by another view never takes it away.
  const [shown, setShown] = useState(false);
  if (complete && !shown) setShown(true);

  const data = useMemo<EntryFormData>(
    () => ({
      ...entryFormLists({
        projects: projects.data,
        mine: mine.isError ? undefined : mine.data,
        activities: activities.data,
        phases: phases.data,
        assignments: assignments.data,
        staff,
      }),
      running: !current.isError && current.data?.isRunning ? current.data : null,
    }),
    [
      projects.data,
      mine.isError,
      mine.data,
      activities.data,
      phases.data,
      assignments.data,
      staff,
      current.isError,
      current.data,
    ],
  );

  if (shown || complete) return { status: 'ready', data };
  if (loading) return { status: 'loading' };
  return {
    status: 'failed',
    retry: () => {
      for (const read of reads) if (read.isError) void read.refetch();
    },
  };
}
