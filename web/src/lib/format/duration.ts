import { scaleDecimal } from './decimal';

export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  return `${hours}:${String(minutes).padStart(2, '0')}`;
}

const inRange = (seconds: number | null) =>
  seconds !== null && Number.isSafeInteger(seconds) ? seconds : null;

/** Seconds for "H:MM" or decimal hours (rounded to whole minutes); null when invalid. */
export function parseDuration(text: string): number | null {
  const value = text.trim();
  const clock = /^(\d*):(\d{1,2})$/.exec(value);
  if (clock) {
    const minutes = Number(clock[2]);
    if (minutes >= 60) return null;
    const hours = scaleDecimal(clock[1] ?? '', '', 3600);
    return hours === null ? null : inRange(hours + minutes * 60);
  }
  const decimal = /^(?:(\d+)(?:\.(\d*))?|\.(\d+))$/.exec(value);
  if (!decimal) return null;
  const minutes = scaleDecimal(decimal[1] ?? '', decimal[2] ?? decimal[3] ?? '', 60);
  return minutes === null ? null : inRange(minutes * 60);
}
