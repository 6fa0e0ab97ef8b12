const pad = (value: number) => String(value).padStart(2, '0');

/** Local two-digit hours and minutes of an instant, or null. */
export function startTimeLabel(startedAt: string | null | undefined): string | null {
  if (!startedAt) return null;
  const date = new Date(startedAt);
  if (Number.isNaN(date.getTime())) return null;
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export const DURATION_HINT = 'Enter hours as 5, 5:30, or 5.5';
