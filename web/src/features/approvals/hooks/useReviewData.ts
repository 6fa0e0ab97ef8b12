import { useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import { errorMessage } from '../../../lib/api/errors';
import { addDays } from '../../../lib/format/dates';
import { tasksQuery, type Activity } from '../../activities/api/tasks';
import { phasesQuery, type Phase } from '../../phases/api/phases';
import { projectListQuery, type Project } from '../../projects/api/projects';
import { timeEntriesQuery, type TimeEntry } from '../../time/api/timeEntries';
import type { Approval } from '../api/approvals';
import { dailyTargetsQuery, type DailyTargetVersion } from '../api/dailyTargets';

/** Everything the review dialog shows for one person's week. */
export interface ReviewData {
  entries: TimeEntry[];
  projects: Project[];
  activities: Activity[];
  phases: Phase[];
  targets: DailyTargetVersion[];
}

// Names of projects, activities and phases change rarely; moving from one week to the
// next reuses them instead of asking again.
const LOOKUP_STALE_MS = 5 * 60_000;

/** Loads the open week: its entries, the person's targets and the names the rows need. */
export function useReviewData(approval: Approval | null) {
  const enabled = approval !== null;
  const weekStart = approval ? approval.weekStart.slice(0, 10) : '';
  const userId = approval?.userId ?? '';
  const entries = useQuery({
    ...timeEntriesQuery({ from: weekStart, to: addDays(weekStart, 6), userId }),
    enabled,
  });
  const targets = useQuery({ ...dailyTargetsQuery(userId), enabled });
  const projects = useQuery({
    ...projectListQuery('all'),
    enabled,
    staleTime: LOOKUP_STALE_MS,
  });
  const activities = useQuery({ ...tasksQuery('all'), enabled, staleTime: LOOKUP_STALE_MS });
  const phases = useQuery({ ...phasesQuery, enabled, staleTime: LOOKUP_STALE_MS });

  const reads = [entries, targets, projects, activities, phases];
  const failed = reads.find((read) => read.isError);
  const data = useMemo<ReviewData | null>(() => {
    if (!entries.data || !targets.data || !projects.data || !activities.data || !phases.data)
      return null;
    return {
      entries: entries.data,
      targets: targets.data,
      projects: projects.data,
      activities: activities.data,
      phases: phases.data,
    };
  }, [entries.data, targets.data, projects.data, activities.data, phases.data]);

  return {
    data,
    loading: enabled && !failed && data === null,
    error: failed ? errorMessage(failed.error, 'Failed to load timesheet') : null,
  };
}
