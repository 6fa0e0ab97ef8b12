import { useEffect, type ReactNode } from 'react';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { onSessionCleared } from '../session/store';
import { subscribeTimeEntriesChanged } from './client';
import { TIME_ENTRIES_KEY } from './queryClient';

/**
 * Provides the cache of service data. A time-entry change, here or in another tab, marks
 * every time-entry read stale and refetches the ones on screen; signing out empties the
 * cache, so the next person to sign in on this tab never sees the last one's data.
 */
export function ServiceDataProvider({
  client,
  children,
}: {
  client: QueryClient;
  children: ReactNode;
}) {
  useEffect(() => {
    const stopChanges = subscribeTimeEntriesChanged(
      () => void client.invalidateQueries({ queryKey: TIME_ENTRIES_KEY }),
    );
    const stopSession = onSessionCleared(() => client.clear());
    return () => {
      stopChanges();
      stopSession();
    };
  }, [client]);
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}
