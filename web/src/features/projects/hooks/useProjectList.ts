import { useDeferredValue, useMemo } from 'react';
import {
  filterProjects,
  indexProjects,
  sortProjects,
  type IndexedProject,
  type ListFilters,
  type ListedProject,
  type SortState,
} from '../rules';

/**
 * The rows to show. Each step is kept until its own inputs change: the index when the
 * list or the client names change, the order when the sort changes, so typing in the
 * search only filters an already sorted list. The search is deferred, so the box keeps
 * up with typing while a long table catches up.
 */
export function useProjectList<P extends ListedProject>(
  projects: readonly P[],
  clientNames: ReadonlyMap<string, string>,
  sort: SortState,
  filters: ListFilters,
): IndexedProject<P>[] {
  const indexed = useMemo(() => indexProjects(projects, clientNames), [projects, clientNames]);
  const sorted = useMemo(() => sortProjects(indexed, sort), [indexed, sort]);
  const search = useDeferredValue(filters.search);
  const { clientId, type } = filters;
  return useMemo(
    () => filterProjects(sorted, { search, clientId, type }),
    [sorted, search, clientId, type],
  );
}
