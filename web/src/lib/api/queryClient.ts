import { QueryClient } from '@tanstack/react-query';

/** Every time-entry view keys its reads under this, so one change refreshes them all. */
export const TIME_ENTRIES_KEY = ['time-entries'] as const;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        // The request function already renews the session and repeats once after a 401;
        // any other failure is the page's to show, not the cache's to retry.
        retry: false,
        // Views refresh on change events and their own polls, not on focus or reconnect.
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
      },
    },
  });
}

/** The page's one cache of service data; boot fills it before React renders. */
export const queryClient = createQueryClient();
