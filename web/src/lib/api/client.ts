import { API_BASE } from '../config';
import { isInDesktopShell } from '../native/bridge';
import { getActiveTokenProvider, registerWebTokenProvider } from '../session/providers';
import { retryUntilReachable, stopRetrying, type RenewOutcome } from '../session/reachability';
import { clearSession, hasSession, saveSession } from '../session/store';
import { ApiError, apiErrorFrom } from './errors';

registerWebTokenProvider();

export const SESSION_EXPIRED = 'Session expired';
export const SERVICE_UNREACHABLE =
  'Could not reach Quillet Time. Check your connection and try again.';
export const NON_JSON_RESPONSE = 'API returned non-JSON response (misrouted request?)';
export const TIME_ENTRIES_CHANGED_EVENT = 'hourloom:time-entries-changed';
export const TIME_ENTRIES_CHANNEL = 'hourloom:time-entries';

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  /** Set on the one repeat after a refresh; never sent. */
  retried?: boolean;
}

function goToSignIn(): void {
  if (isInDesktopShell()) window.location.hash = '/login';
  else window.location.assign('/login');
}

let signedOutRedirect: () => void = goToSignIn;

/** Lets the router replace the full-page redirect after a failed refresh. */
export function setSignedOutRedirect(redirect: (() => void) | null): void {
  signedOutRedirect = redirect ?? goToSignIn;
}

let renewInFlight: Promise<RenewOutcome> | null = null;

/**
 * One renewal through the active provider, shared by every caller in this page
 * while it runs; a renewed session is stored. Other windows are kept in step by
 * the provider's own lock.
 */
export function renewSession(): Promise<RenewOutcome> {
  if (renewInFlight) return renewInFlight;
  const run = (async (): Promise<RenewOutcome> => {
    const result = await getActiveTokenProvider().refresh();
    if (result.outcome === 'renewed') {
      saveSession(result.grant.accessToken, result.grant.user, result.grant.org);
      stopRetrying();
    }
    return result.outcome;
  })().catch((): RenewOutcome => 'unreachable');
  // Cleared only after the shared promise is in place, even when the renewal ends at once.
  renewInFlight = run.finally(() => {
    renewInFlight = null;
  });
  return renewInFlight;
}

/** The refresh after a 401: only for a stored session. */
export async function refreshSession(): Promise<RenewOutcome> {
  if (!hasSession()) return 'refused';
  const outcome = await renewSession();
  if (outcome === 'unreachable') retryUntilReachable(retryRefresh);
  return outcome;
}

async function retryRefresh(): Promise<RenewOutcome> {
  if (!hasSession()) return 'refused';
  const outcome = await renewSession();
  if (outcome === 'refused') await endSession();
  return outcome;
}

/** The service refused the tokens: they and the session go, and the sign-in page shows. */
async function endSession(): Promise<void> {
  stopRetrying();
  try {
    await getActiveTokenProvider().clear();
  } catch {
    // Clearing is best effort; the stored session below is what guards rely on.
  }
  clearSession();
  signedOutRedirect();
}

async function readErrorBody(response: Response): Promise<unknown> {
  const text = await response.text().catch(() => '');
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return { error: response.statusText };
  }
}

/** The one request function behind every authenticated service call. */
export async function request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const { retried = false, method = 'GET', body } = options;
  const headers: Record<string, string> = { ...options.headers };
  const token = await getActiveTokenProvider().getAccessToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  if (
    body !== undefined &&
    !Object.keys(headers).some((name) => name.toLowerCase() === 'content-type')
  ) {
    headers['Content-Type'] = 'application/json';
  }
  const response = await fetch(`${API_BASE}${path}`, {
    method,
    headers,
    body,
    credentials: 'include',
  });

  if (response.status === 401 && !retried) {
    const outcome = await refreshSession();
    if (outcome === 'renewed') return request<T>(path, { ...options, retried: true });
    // No answer is not a refusal: the session stays and the renewal is retried.
    if (outcome === 'unreachable') throw new Error(SERVICE_UNREACHABLE);
    await endSession();
    throw new Error(SESSION_EXPIRED);
  }
  if (!response.ok) {
    throw apiErrorFrom(response.status, response.statusText, await readErrorBody(response));
  }
  if (response.status === 204) return undefined as T;
  if (!(response.headers.get('content-type') ?? '').includes('json'))
    throw new Error(NON_JSON_RESPONSE);
  return (await response.json()) as T;
}

export function jsonBody(value: unknown): string {
  return JSON.stringify(value);
}

let channel: BroadcastChannel | null | undefined;

function timeEntriesChannel(): BroadcastChannel | null {
  if (channel === undefined) {
    channel =
      typeof BroadcastChannel === 'function' ? new BroadcastChannel(TIME_ENTRIES_CHANNEL) : null;
    // Other tabs' announcements are re-fired here so every view refreshes.
    if (channel)
      channel.onmessage = () => window.dispatchEvent(new Event(TIME_ENTRIES_CHANGED_EVENT));
  }
  return channel;
}

export function announceTimeEntriesChanged(): void {
  window.dispatchEvent(new Event(TIME_ENTRIES_CHANGED_EVENT));
  try {
    timeEntriesChannel()?.postMessage(null);
  } catch {
    // A closed channel only loses the cross-tab hint; this tab already knows.
  }
}

/** Listens for time-entry changes from this and other tabs. */
export function subscribeTimeEntriesChanged(listener: () => void): () => void {
  timeEntriesChannel();
  window.addEventListener(TIME_ENTRIES_CHANGED_EVENT, listener);
  return () => window.removeEventListener(TIME_ENTRIES_CHANGED_EVENT, listener);
}

/** For time-entry mutations: announces the change after success only. */
export async function timeEntryRequest<T = unknown>(
  path: string,
  options: RequestOptions = {},
): Promise<T> {
  const result = await request<T>(path, options);
  announceTimeEntriesChanged();
  return result;
}

/** For public pages: no token, no refresh. */
export async function publicRequest<T = unknown>(
  path: string,
  options: Pick<RequestOptions, 'method' | 'body'> = {},
): Promise<T> {
  const response = await fetch(`${API_BASE}${path}`, {
    method: options.method ?? 'GET',
    headers: { 'Content-Type': 'application/json' },
    body: options.body,
  });
  if (!response.ok) {
    const body = await readErrorBody(response);
    const error =
      typeof body === 'object' &&
      body !== null &&
      typeof (body as { error?: unknown }).error === 'string'
        ? (body as { error: string }).error
        : '';
    throw new ApiError(response.status, error || `Request failed (${response.status})`, body);
  }
  if (response.status === 204) return undefined as T;
  return (await response.json()) as T;
}

export function idempotencyKey(): string {
  const cryptoApi = globalThis.crypto;
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  let tail = '';
  const bytes = new Uint8Array(6);
  if (cryptoApi?.getRandomValues) cryptoApi.getRandomValues(bytes);
  else for (let i = 0; i < bytes.length; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  for (const byte of bytes) tail += byte.toString(16).padStart(2, '0');
  return `00000000-0000-4000-8000-${tail}`;
}

/** Builds a query string from the parameters that have a value. */
export function queryString(
  params: Record<string, string | number | boolean | null | undefined>,
): string {
  const search = new URLSearchParams();
  for (const [name, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === '') continue;
    search.set(name, String(value));
  }
  const text = search.toString();
  return text ? `?${text}` : '';
}
