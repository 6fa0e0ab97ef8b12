export function formatDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  return `${hours}:${String(minutes).padStart(2, '0')}`;
}

/** Seconds for "H:MM" or decimal hours (rounded to whole minutes); null when invalid. */
export function parseDuration(text: string): number | null {
  const value = text.trim();
  const clock = /^(\d*):(\d{1,2})$/.exec(value);
  if (clock) {
    const hours = clock[1] ? Number(clock[1]) : 0;
    const minutes = Number(clock[2]);
    if (minutes >= 60) return null;
    return hours * 3600 + minutes * 60;
  }
  if (/^(\d+(\.\d*)?|\.\d+)$/.test(value)) {
    return Math.round(Number(value) * 60) * 60;
  }
  return null;
}
