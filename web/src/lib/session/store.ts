import { isRecord, readText, removeKey, writeText } from '../storage';
import type { OrgMembership, Role, SessionUser, StoredSession } from './types';

export const ACCESS_TOKEN_KEY = 'hl_at';
export const USER_KEY = 'hl_user';
export const ORG_KEY = 'hl_org';

const ROLES: readonly Role[] = ['admin', 'manager', 'member'];

const clearedListeners = new Set<() => void>();
const changeListeners = new Set<() => void>();

/** Caches elsewhere drop their data when the session goes. */
export function onSessionCleared(listener: () => void): () => void {
  clearedListeners.add(listener);
  return () => clearedListeners.delete(listener);
}

/** Fires after every save or clear in this tab. */
export function onSessionChanged(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

function notifyChanged(): void {
  for (const listener of changeListeners) listener();
}

function parse(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function asUser(value: unknown): SessionUser | null {
  if (!isRecord(value)) return null;
  const { id, name, email } = value;
  if (typeof id !== 'string' || !id) return null;
  return {
    ...value,
    id,
    name: typeof name === 'string' ? name : '',
    email: typeof email === 'string' ? email : '',
  };
}

export function weekStartFrom(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 7
    ? value
    : undefined;
}

export function asOrg(value: unknown): OrgMembership | null {
  if (!isRecord(value)) return null;
  const { id, name, role } = value;
  if (typeof id !== 'string' || !id) return null;
  const org: OrgMembership = {
    id,
    name: typeof name === 'string' ? name : '',
    // An unknown role gets the least privilege rather than a broken session.
    role: ROLES.includes(role as Role) ? (role as Role) : 'member',
  };
  const weekStartDay = weekStartFrom(value.week_start_day ?? value.weekStartDay);
  if (weekStartDay !== undefined) org.weekStartDay = weekStartDay;
  return org;
}

/** The stored session, or null. A value that does not parse clears the whole session. */
export function readSession(): StoredSession | null {
  const accessToken = readText(ACCESS_TOKEN_KEY);
  const userText = readText(USER_KEY);
  const orgText = readText(ORG_KEY);
  if (accessToken === null || userText === null || orgText === null) return null;
  const user = asUser(parse(userText));
  const org = asOrg(parse(orgText));
  if (!user || !org || !accessToken) {
    clearSession();
    return null;
  }
  return { accessToken, user, org };
}

export function hasSession(): boolean {
  return readSession() !== null;
}

export function saveSession(accessToken: string, user: SessionUser, org: OrgMembership): void {
  writeText(ACCESS_TOKEN_KEY, accessToken);
  writeText(USER_KEY, JSON.stringify(user));
  writeText(ORG_KEY, JSON.stringify(org));
  notifyChanged();
}

/** Rewrites fields of the stored organisation (the setup guide renames it). */
export function updateStoredOrg(
  patch: Partial<Pick<OrgMembership, 'name' | 'weekStartDay'>>,
): void {
  const session = readSession();
  if (!session) return;
  saveSession(session.accessToken, session.user, { ...session.org, ...patch });
}

export function clearSession(): void {
  removeKey(ACCESS_TOKEN_KEY);
  removeKey(USER_KEY);
  removeKey(ORG_KEY);
  for (const listener of clearedListeners) listener();
  notifyChanged();
}

export { asUser };
