import { useEffect, useState } from 'react';
import {
  useQuery,
  useQueryClient,
  type QueryKey,
  type UseQueryOptions,
  type UseQueryResult,
} from '@tanstack/react-query';

/**
 * A read answered once per mount: a fresh answer already in the cache (the one boot
 * started) is taken as it is; otherwise the mount waits for a new one. Leaving marks
 * the answer stale, so the next mount asks again.
 */
export function useMountedRead<T, K extends QueryKey>(
  options: UseQueryOptions<T, Error, T, K> & { queryKey: K },
): { query: UseQueryResult<T>; waiting: boolean } {
  const client = useQueryClient();
  const { queryKey } = options;
  const [needsAnswer] = useState(() => {
    const state = client.getQueryState(queryKey);
    return !state || state.data === undefined || state.isInvalidated;
  });
  const query = useQuery(options);
  const keyText = JSON.stringify(queryKey);
  useEffect(
    () => () =>
      void client.invalidateQueries({
        queryKey: JSON.parse(keyText) as QueryKey,
        exact: true,
        refetchType: 'none',
      }),
    [client, keyText],
  );
  return { query, waiting: query.isPending || (needsAnswer && !query.isFetchedAfterMount) };
}
