import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { recentCombinationsQuery, type RecentCombination } from '../api/timeEntries';
import { readRecentsCache } from '../rules';

/** Stored recents at once, then the service's list; a failed call keeps the stored ones. */
export function useRecentCombinations(): RecentCombination[] {
  const [stored] = useState(readRecentsCache);
  const { data } = useQuery(recentCombinationsQuery);
  return Array.isArray(data) ? data : stored;
}
