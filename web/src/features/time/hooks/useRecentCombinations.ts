import { useEffect, useState } from 'react';
import { recentCombinations, type RecentCombination } from '../api/timeEntries';
import { readRecentsCache, writeRecentsCache } from '../rules';

/** Cached recents at once, then the service's list; a failed call keeps the cache. */
export function useRecentCombinations(reloadKey: unknown = null): RecentCombination[] {
  const [recents, setRecents] = useState<RecentCombination[]>(readRecentsCache);
  useEffect(() => {
    let live = true;
    recentCombinations().then(
      (list) => {
        if (!live || !Array.isArray(list)) return;
        writeRecentsCache(list);
        setRecents(list);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [reloadKey]);
  return recents;
}
