import { useEffect, useState } from 'react';
import {
  CLOCK_PREFERENCES_EVENT,
  clockPreferencesKey,
  readClockPreferences,
  type ClockPreferences,
} from '../lib/preferences/clock';

/** Re-reads on a change in this tab and on a storage change of the same key in another. */
export function useClockPreferences(userId: string | null | undefined): ClockPreferences {
  const [preferences, setPreferences] = useState(() => readClockPreferences(userId));
  useEffect(() => {
    const key = clockPreferencesKey(userId);
    const reread = () => setPreferences(readClockPreferences(userId));
    const onStorage = (event: StorageEvent) => {
      if (event.key === key) reread();
    };
    reread();
    window.addEventListener(CLOCK_PREFERENCES_EVENT, reread);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(CLOCK_PREFERENCES_EVENT, reread);
      window.removeEventListener('storage', onStorage);
    };
  }, [userId]);
  return preferences;
}
