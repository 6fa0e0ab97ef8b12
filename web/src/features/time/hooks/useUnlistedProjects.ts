import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { getProject, type Project } from '../../projects/api/projects';
import type { TimeEntry } from '../api/timeEntries';
import { resolveUnlistedProjects } from '../rules';

/**
 * Projects that entries point at but none of the page's project lists hold (archived ones,
 * or ones the person has left), each read on its own so that their entries still show a
 * name. Nothing is read until the lists and the entries are in: pass null until then.
 */
export function useUnlistedProjects(
  listed: readonly Pick<Project, 'id'>[] | null,
  entries: readonly Pick<TimeEntry, 'projectId'>[] | null,
) {
  let missing: string[] | null = null;
  if (listed && entries) {
    const known = new Set(listed.map((project) => project.id));
    missing = [...new Set(entries.map((entry) => entry.projectId))]
      .filter((id) => id && !known.has(id))
      .sort();
  }
  return useQuery({
    queryKey: ['projects', 'unlisted', missing] as const,
    queryFn: () =>
      resolveUnlistedProjects(
        (missing ?? []).map((projectId) => ({ projectId })),
        [],
        getProject,
      ),
    enabled: missing !== null && missing.length > 0,
    placeholderData: keepPreviousData,
  });
}
