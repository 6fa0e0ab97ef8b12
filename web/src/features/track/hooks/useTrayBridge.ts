import { useEffect, useRef } from 'react';
import { invokeQuietly, listenNative } from '../../../lib/native/bridge';
import type { Favourite, TimeEntry } from '../../time/api/timeEntries';
import { trayRecents } from '../rules';

export interface TrayBridgeOptions {
  desktop: boolean;
  loading: boolean;
  running: TimeEntry | null;
  /** The running timer's tray text, or null without one. */
  label: string | null;
  displayed: Favourite[];
  stop: () => Promise<unknown>;
  startFavourite: (favourite: Favourite) => Promise<unknown>;
}

/**
 * Mirrors the timer and the displayed favourites to the tray, and runs the tray's menu
 * choices. Only after the first load, so the tray never flashes "stopped".
 */
export function useTrayBridge({
  desktop,
  loading,
  running,
  label,
  displayed,
  stop,
  startFavourite,
}: TrayBridgeOptions) {
  useEffect(() => {
    if (!desktop || loading) return;
    invokeQuietly('timer_set_recording', { recording: label !== null, label });
  }, [desktop, loading, label]);

  const recentsText = JSON.stringify(trayRecents(displayed));
  useEffect(() => {
    if (!desktop || loading) return;
    invokeQuietly('timer_set_recents', { items: JSON.parse(recentsText) as unknown });
  }, [desktop, loading, recentsText]);

  // Tray events act on the latest state, whenever they arrive. They go through the same
  // one-action guard as the buttons, so two quick tray clicks never run side by side.
  const latest = useRef({ running, displayed, stop, startFavourite });
  useEffect(() => {
    latest.current = { running, displayed, stop, startFavourite };
  });
  useEffect(() => {
    if (!desktop) return;
    const ends = [
      listenNative('tray-toggle-timer', () => {
        if (latest.current.running) void latest.current.stop();
      }),
      listenNative('tray-resume-latest', () => {
        const first = latest.current.displayed.find((favourite) => !favourite.unavailableReason);
        if (first) void latest.current.startFavourite(first);
      }),
      listenNative('tray-resume-recent', (payload) => {
        const favourite = latest.current.displayed.find((candidate) => candidate.id === payload);
        if (favourite && !favourite.unavailableReason)
          void latest.current.startFavourite(favourite);
      }),
    ];
    return () => ends.forEach((end) => end());
  }, [desktop]);
}
