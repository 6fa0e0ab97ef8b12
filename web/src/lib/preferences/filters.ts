import { readJson, writeJson } from '../storage';

export function filterKey(
  orgId: string | null | undefined,
  userId: string | null | undefined,
  name: string,
): string {
  return `hl_filter:${orgId || 'no-org'}:${userId || 'anonymous'}:${name}`;
}

/** A remembered filter; anything the page's validator rejects yields its default. */
export function readFilter<T>(
  key: string,
  validate: (value: unknown) => value is T,
  fallback: T,
): T {
  const value = readJson(key);
  return value !== undefined && validate(value) ? value : fallback;
}

export function writeFilter(key: string, value: unknown): void {
  writeJson(key, value);
}

export function oneOf<T extends string>(allowed: readonly T[]) {
  return (value: unknown): value is T => typeof value === 'string' && allowed.includes(value as T);
}

export function anyText(value: unknown): value is string {
  return typeof value === 'string' && value.length <= 500;
}
