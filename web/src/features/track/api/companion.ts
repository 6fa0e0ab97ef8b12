import { queryOptions } from '@tanstack/react-query';
import { idempotencyKey, jsonBody, request } from '../../../lib/api/client';
import { ApiError } from '../../../lib/api/errors';
import { TIME_ENTRIES_KEY } from '../../../lib/api/queryClient';
import {
  currentTimer,
  listTimeEntries,
  stopTimer,
  type TimeEntry,
} from '../../time/api/timeEntries';
import type { ReviewRange } from '../rules';

/**
 * Entries of the range plus today's, merged by id with the later copy winning, and the
 * running timer wherever it is: one started on an earlier day and still running lies
 * outside both lists but is still the person's timer.
 */
export function companionEntriesQuery(range: ReviewRange, today: string, userId?: string) {
  return queryOptions({
    queryKey: [...TIME_ENTRIES_KEY, 'companion', { range, today, userId }] as const,
    queryFn: async () => {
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
    },
  });
}

/** Row operations of tracked Smartsheet sheets, as replayed from the companion's outbox. */
export function rowTimerStart(payload: Record<string, unknown>, key = idempotencyKey()) {
  return request('/track/timer/start', {
    method: 'POST',
    body: jsonBody({ ...payload, idempotency_key: key }),
  });
}

export function rowLogEntry(payload: Record<string, unknown>, key = idempotencyKey()) {
  return request('/track/log', {
    method: 'POST',
    body: jsonBody({ ...payload, idempotency_key: key }),
  });
}

/**
 * Replays a stop queued while the service could not be reached. It names the entry that was
 * running when it was queued, so it cannot stop a timer started since; finding no timer
 * running means the stop already happened, so that counts as done.
 */
export async function replayTimerStop(
  payload: Record<string, unknown>,
  key: string,
): Promise<TimeEntry | null> {
  const entryId = typeof payload.entry_id === 'string' ? payload.entry_id : undefined;
  try {
    return await stopTimer(key, entryId);
  } catch (error) {
    if (error instanceof ApiError && error.code === 'no_running_timer') return null;
    throw error;
  }
}
