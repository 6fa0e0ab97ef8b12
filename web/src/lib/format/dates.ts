const pad = (value: number) => String(value).padStart(2, '0');
const CALENDAR_DATE = /^(\d{4})-(\d{2})-(\d{2})/;

export function localDate(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function utcDate(date: Date): string {
  return date.toISOString().slice(0, 10);
}

/** A calendar date as a UTC midnight, or null when the text is not a real date. */
function calendarToUtc(text: string): Date | null {
  const match = CALENDAR_DATE.exec(text);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  if (
    date.getUTCFullYear() !== year ||
    date.getUTCMonth() !== month - 1 ||
    date.getUTCDate() !== day
  ) {
    return null;
  }
  return date;
}

const dateLabel = new Intl.DateTimeFormat('en-AU', {
  day: 'numeric',
  month: 'short',
  year: 'numeric',
  timeZone: 'UTC',
});

export function formatDate(value: Date | string | null | undefined, fallback = '—'): string {
  if (value === null || value === undefined || value === '') return fallback;
  let date: Date | null;
  if (value instanceof Date)
    date = Number.isNaN(value.getTime()) ? null : calendarToUtc(localDate(value));
  else date = calendarToUtc(value);
  return date ? dateLabel.format(date) : fallback;
}

export function formatDateTime(value: Date | string | null | undefined, fallback = '—'): string {
  if (value === null || value === undefined || value === '') return fallback;
  const date = value instanceof Date ? value : new Date(value);
  if (Number.isNaN(date.getTime())) return fallback;
  return new Intl.DateTimeFormat('en-AU', {
    day: 'numeric',
    month: 'short',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  }).format(date);
}

const dayLabelFormat = new Intl.DateTimeFormat('en-AU', {
  weekday: 'short',
  day: 'numeric',
  month: 'short',
  timeZone: 'UTC',
});

/** "Thu 5 Mar" for a calendar date. */
export function formatDayLabel(calendarDate: string): string {
  const date = calendarToUtc(calendarDate);
  return date ? dayLabelFormat.format(date).replace(/,/g, '') : '—';
}

export function addDays(calendarDate: string, days: number): string {
  const date = calendarToUtc(calendarDate);
  if (!date) return calendarDate;
  date.setUTCDate(date.getUTCDate() + days);
  return utcDate(date);
}

export function addDaysToDate(date: Date, days: number): Date {
  const copy = new Date(date);
  copy.setDate(copy.getDate() + days);
  return copy;
}

/** ISO weekday 1 (Monday) to 7 (Sunday). */
function isoWeekday(date: Date): number {
  return ((date.getUTCDay() + 6) % 7) + 1;
}

export function startOfWeek(calendarDate: string, weekStartDay: number): string {
  const date = calendarToUtc(calendarDate);
  if (!date) return calendarDate;
  const start = weekStartDay >= 1 && weekStartDay <= 7 ? Math.trunc(weekStartDay) : 1;
  const back = (isoWeekday(date) - start + 7) % 7;
  return addDays(calendarDate, -back);
}

export function startOfWeekDate(date: Date, weekStartDay: number): Date {
  return new Date(`${startOfWeek(utcDate(date), weekStartDay)}T00:00:00Z`);
}
