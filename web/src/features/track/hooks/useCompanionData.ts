import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../../lib/api/errors';
import { startOfWeek } from '../../../lib/format/dates';
import {
  currentTimer,
  listFavourites,
  listTimeEntries,
  listWorkItems,
  onTimeEntriesChanged,
  type Favourite,
  type TimeEntry,
  type WorkItem,
} from '../../time/api/timeEntries';
import {
  resolveUnlistedProjects,
  type Activity,
  type Assignment,
  type ProjectRecord,
} from '../../time/rules';
import {
  getProject,
  listActivities,
  listApprovals,
  listMyProjects,
  listPhases,
  listTaskAssignments,
  myWorkItems,
  type MyWorkItem,
  type Phase,
} from '../api/companion';
import type { ReviewRange } from '../rules';

export const POLL_MS = 10_000;

export interface CompanionData {
  entries: TimeEntry[];
  projects: ProjectRecord[];
  activities: Activity[];
  phasesByProject: Record<string, Phase[]>;
  assignmentsByProject: Record<string, Assignment[]>;
  workItemsByProject: Record<string, WorkItem[]>;
  favourites: Favourite[];
  myWorkItems: MyWorkItem[];
  myWorkReportName: string | null;
  approvalStatusByWeek: Record<string, string>;
}

export const EMPTY_DATA: CompanionData = {
  entries: [],
  projects: [],
  activities: [],
  phasesByProject: {},
  assignmentsByProject: {},
  workItemsByProject: {},
  favourites: [],
  myWorkItems: [],
  myWorkReportName: null,
  approvalStatusByWeek: {},
};

function groupBy<T extends { projectId: string }>(items: readonly T[]): Record<string, T[]> {
  const groups: Record<string, T[]> = {};
  for (const item of items) (groups[item.projectId] ??= []).push(item);
  return groups;
}

/**
 * Entries of the range plus today's, merged by id with the later copy winning, and the
 * running timer wherever it is: one started on an earlier day and still running lies
 * outside both lists but is still the person's timer.
 */
async function loadEntries(range: ReviewRange, today: string, userId?: string) {
  const [inRange, ofToday, running] = await Promise.all([
    listTimeEntries({ from: range.from, to: range.to, userId }),
    range.containsToday
      ? Promise.resolve([] as TimeEntry[])
      : listTimeEntries({ from: today, to: today, userId }),
    currentTimer(),
  ]);
  const merged = new Map<string, TimeEntry>();
  for (const entry of [...inRange, ...ofToday, ...(running ? [running] : [])])
    merged.set(entry.id, entry);
  return [...merged.values()];
}

async function loadApprovals(range: ReviewRange, userId?: string) {
  const approvals = await listApprovals({ userId, from: startOfWeek(range.from, 1), to: range.to });
  const byWeek: Record<string, string> = {};
  for (const approval of approvals) {
    if (userId && approval.userId && approval.userId !== userId) continue;
    // The review card looks weeks up by their Monday.
    byWeek[startOfWeek(String(approval.weekStart).slice(0, 10), 1)] = approval.status;
  }
  return byWeek;
}

export interface CompanionOptions {
  range: ReviewRange;
  today: string;
  userId?: string;
  enabled: (feature: string) => boolean;
}

/** The companion's first batch, its 10-second refresh and the reloads on change events. */
export function useCompanionData({ range, today, userId, enabled }: CompanionOptions) {
  const [data, setData] = useState<CompanionData>(EMPTY_DATA);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const loaded = useRef(false);
  const latest = useRef({ range, today, userId, enabled });
  useEffect(() => {
    latest.current = { range, today, userId, enabled };
  });

  const load = useCallback(async () => {
    const { range: current, today: day, userId: user, enabled: on } = latest.current;
    const [entries, approvals, favourites] = await Promise.all([
      loadEntries(current, day, user).catch(() => null),
      on('approvals') ? loadApprovals(current, user).catch(() => null) : Promise.resolve(null),
      listFavourites().catch(() => null),
    ]);
    setData((previous) => ({
      ...previous,
      entries: entries ?? previous.entries,
      approvalStatusByWeek: approvals ?? previous.approvalStatusByWeek,
      favourites: favourites ?? previous.favourites,
    }));
  }, []);

  // One action announces each change it makes and asks for a reload when it ends; calls
  // until the next reload starts share it, and one made while a reload is under way gets
  // a fresh one after it, so no change is missed and none is loaded twice.
  const scheduled = useRef<Promise<void> | null>(null);
  const underWay = useRef<Promise<void>>(Promise.resolve());
  const refresh = useCallback((): Promise<void> => {
    if (scheduled.current) return scheduled.current;
    const next = underWay.current
      .then(() => new Promise<void>((resolve) => window.setTimeout(resolve, 0)))
      .then(() => {
        scheduled.current = null;
        return load();
      });
    scheduled.current = next;
    underWay.current = next.catch(() => undefined);
    return next;
  }, [load]);

  useEffect(() => {
    let live = true;
    const on = latest.current.enabled;
    (async () => {
      try {
        const [
          entries,
          projects,
          activities,
          phases,
          assignments,
          approvals,
          workItems,
          favourites,
          work,
        ] = await Promise.all([
          loadEntries(range, today, userId),
          listMyProjects(),
          listActivities(),
          listPhases(),
          listTaskAssignments(),
          on('approvals') ? loadApprovals(range, userId).catch(() => ({})) : {},
          on('smartsheet.sheet_tracking') ? listWorkItems().catch(() => []) : [],
          listFavourites(),
          on('my_work_items') ? myWorkItems().catch(() => null) : null,
        ]);
        const extra = await resolveUnlistedProjects(entries, projects, getProject);
        if (!live) return;
        const listed = new Set(projects.map((project) => project.id));
        setData({
          entries,
          projects: [...projects, ...extra],
          activities,
          phasesByProject: groupBy(phases),
          assignmentsByProject: groupBy(assignments),
          workItemsByProject: groupBy(workItems.filter((item) => listed.has(item.projectId))),
          favourites,
          myWorkItems: work?.items ?? [],
          myWorkReportName: work?.reportName ?? null,
          approvalStatusByWeek: approvals,
        });
        setLoadError(null);
      } catch (error) {
        // Only the first batch reports a failure; later ones keep the page as it is.
        if (live && !loaded.current) setLoadError(errorMessage(error, 'Failed to load'));
      } finally {
        if (live) {
          loaded.current = true;
          setLoading(false);
        }
      }
    })();
    return () => {
      live = false;
    };
  }, [range, today, userId]);

  useEffect(() => {
    const timer = window.setInterval(() => void refresh(), POLL_MS);
    const unsubscribe = onTimeEntriesChanged(() => void refresh());
    return () => {
      window.clearInterval(timer);
      unsubscribe();
    };
  }, [refresh]);

  return { data, setData, loading, loadError, setLoadError, refresh };
}
