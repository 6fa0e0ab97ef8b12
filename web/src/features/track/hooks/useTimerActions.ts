import { useCallback, useState } from 'react';
import { localDate } from '../../../lib/format/dates';
import { startTimer, stopTimer, type Favourite, type TimeEntry } from '../../time/api/timeEntries';
import { actionError } from '../actionError';
import { timerStartFrom, type TimerSource } from '../rules';
import { useOneAction } from './useOneAction';

export interface TimerActionsOptions {
  /** Asks for a reload once an action ends, whether it worked or not. */
  refresh: () => Promise<void>;
  /** Shows a timer the service answered with before the reload brings it. */
  showTimer: (entry: TimeEntry) => void;
}

/**
 * The companion's actions: one at a time (buttons, tray events, the idle discard and the
 * entry form share the guard), each failure shown as one message, a reload after each.
 */
export function useTimerActions({ refresh, showTimer }: TimerActionsOptions) {
  const { busy, exclusive } = useOneAction();
  const [error, setError] = useState<string | null>(null);

  const act = useCallback(
    async (action: () => Promise<unknown>, fallback?: string) => {
      let succeeded = false;
      await exclusive(async () => {
        setError(null);
        try {
          await action();
          succeeded = true;
        } catch (failure) {
          setError(actionError(failure, fallback));
        } finally {
          void refresh();
        }
      });
      return succeeded;
    },
    [exclusive, refresh],
  );

  /** Starts a timer for today from a favourite, an entry or a stopped timer. */
  const startFrom = useCallback(
    async (source: TimerSource) =>
      showTimer(await startTimer(timerStartFrom(source, localDate(new Date())))),
    [showTimer],
  );

  const stop = useCallback(() => act(async () => showTimer(await stopTimer())), [act, showTimer]);

  const startFavourite = useCallback(
    (favourite: Favourite) => act(() => startFrom(favourite)),
    [act, startFrom],
  );

  // The entry's billable flag was worked out for it; the new timer gets its own.
  const startFromEntry = useCallback(
    (entry: TimeEntry) => act(() => startFrom({ ...entry, billable: undefined })),
    [act, startFrom],
  );

  return { busy, exclusive, error, setError, act, startFrom, stop, startFavourite, startFromEntry };
}
