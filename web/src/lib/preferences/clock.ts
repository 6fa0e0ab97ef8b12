import { isRecord, readJson, writeJson } from '../storage';

export const CLOCK_STYLES = ['clean', 'flap', 'odometer', 'dissolve', 'digital', 'pop'] as const;
export const CLOCK_SIZES = ['small', 'medium', 'large'] as const;
export type ClockStyle = (typeof CLOCK_STYLES)[number];
export type ClockSize = (typeof CLOCK_SIZES)[number];

export interface ClockPreferences {
  style: ClockStyle;
  showSeconds: boolean;
  size: ClockSize;
}

export const DEFAULT_CLOCK_PREFERENCES: ClockPreferences = {
  style: 'clean',
  showSeconds: true,
  size: 'medium',
};
export const CLOCK_PREFERENCES_EVENT = 'hourloom:clock-preferences';

export function clockPreferencesKey(userId: string | null | undefined): string {
  return `hl_clock_preferences:${userId || 'anonymous'}`;
}

export function validateClockPreferences(value: unknown): ClockPreferences {
  if (!isRecord(value)) return { ...DEFAULT_CLOCK_PREFERENCES };
  return {
    style: CLOCK_STYLES.includes(value.style as ClockStyle)
      ? (value.style as ClockStyle)
      : DEFAULT_CLOCK_PREFERENCES.style,
    showSeconds:
      typeof value.showSeconds === 'boolean'
        ? value.showSeconds
        : DEFAULT_CLOCK_PREFERENCES.showSeconds,
    size: CLOCK_SIZES.includes(value.size as ClockSize)
      ? (value.size as ClockSize)
      : DEFAULT_CLOCK_PREFERENCES.size,
  };
}

export function readClockPreferences(userId: string | null | undefined): ClockPreferences {
  return validateClockPreferences(readJson(clockPreferencesKey(userId)));
}

export function writeClockPreferences(
  userId: string | null | undefined,
  preferences: ClockPreferences,
): void {
  writeJson(clockPreferencesKey(userId), preferences);
  window.dispatchEvent(
    new CustomEvent(CLOCK_PREFERENCES_EVENT, {
      detail: { userId: userId || 'anonymous', preferences },
    }),
  );
}

export interface ClockDigit {
  char: string;
  previous: string | null;
  changed: boolean;
}

/** Splits elapsed seconds into characters, marking those that changed since the last value. */
export function clockDigits(
  seconds: number,
  showSeconds: boolean,
  previous: string | null,
): {
  text: string;
  digits: ClockDigit[];
  label: string;
} {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = String(Math.floor(total / 3600));
  const mm = String(Math.floor((total % 3600) / 60)).padStart(2, '0');
  const ss = String(total % 60).padStart(2, '0');
  const text = showSeconds ? `${h}:${mm}:${ss}` : `${h}:${mm}`;
  // Align from the right so that an extra hour digit does not mark every character changed.
  const offset = previous === null ? 0 : previous.length - text.length;
  const digits = [...text].map((char, index) => {
    const before = previous === null ? null : (previous[index + offset] ?? null);
    return { char, previous: before, changed: previous !== null && before !== char };
  });
  const label = showSeconds
    ? `${h} hours, ${mm} minutes, ${ss} seconds elapsed`
    : `${h} hours, ${mm} minutes elapsed`;
  return { text, digits, label };
}
