import { SERVICE_WEB_HOST } from '../config';
import { type ClientKind, invokeQuery, listenNativeStrict } from '../native/bridge';
import { isRecord, readJson, removeKey, writeJson } from '../storage';
import { storeNativeTokens, grantFrom } from './providers';
import { deviceName, installationId } from './installation';
import { saveSession } from './store';

export const PENDING_KEY = 'hl_native_login_pending';
export const PENDING_MAX_AGE_MS = 600_000;
export const SIGN_IN_FAILED = 'Smartsheet sign-in failed. Please try again.';
export const BROWSER_OPEN_FAILED = 'Could not open the browser to sign in. Please try again.';
export const SIGN_IN_TIMEOUT =
  'Sign-in took longer than expected. Return from your browser and try again.';
export const SIGN_IN_TIMEOUT_MS = 120_000;
export const WEBMAIL_MESSAGE =
  'Only company email addresses can be used with Quillet Time. Personal email domains such as gmail.com aren’t permitted.';

function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function createVerifier(): Promise<{ verifier: string; challenge: string }> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle || typeof subtle.digest !== 'function') {
    const origin = typeof location !== 'undefined' && location.origin ? location.origin : 'unknown';
    throw new Error(
      `Secure sign-in unavailable: this app window is not a secure context (origin ${origin}). This is an app packaging bug — please report it.`,
    );
  }
  const verifier = base64Url(globalThis.crypto.getRandomValues(new Uint8Array(32)));
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return { verifier, challenge: base64Url(new Uint8Array(digest)) };
}

export interface PendingSignIn {
  base: string;
  verifier: string;
  createdAt: number;
}

export function savePending(record: PendingSignIn): void {
  writeJson(PENDING_KEY, record);
}

export function deletePending(): void {
  removeKey(PENDING_KEY);
}

/** The pending record when valid; an invalid or expired one is deleted. */
export function readPending(now: number = Date.now()): PendingSignIn | null {
  const value = readJson(PENDING_KEY);
  if (value === undefined) return null;
  if (
    isRecord(value) &&
    typeof value.base === 'string' &&
    typeof value.verifier === 'string' &&
    typeof value.createdAt === 'number' &&
    Number.isFinite(value.createdAt) &&
    now - value.createdAt <= PENDING_MAX_AGE_MS
  ) {
    return { base: value.base, verifier: value.verifier, createdAt: value.createdAt };
  }
  deletePending();
  return null;
}

export function callbackErrorMessage(error: string, kind: ClientKind): string {
  if (error === 'registration_closed') {
    return kind === 'desktop'
      ? `No account yet. Register at ${SERVICE_WEB_HOST} in your browser first.`
      : 'No account yet. Ask your organisation’s Quillet administrator for access.';
  }
  if (error === 'webmail') return WEBMAIL_MESSAGE;
  return SIGN_IN_FAILED;
}

export interface CallbackPayload {
  code?: string;
  error?: string;
}

function asCallback(payload: unknown): CallbackPayload {
  if (!isRecord(payload)) return {};
  const result: CallbackPayload = {};
  if (typeof payload.code === 'string' && payload.code) result.code = payload.code;
  if (typeof payload.error === 'string' && payload.error) result.error = payload.error;
  return result;
}

/**
 * Subscribes to sign-in callbacks and hands them over strictly one after
 * another, so that a second delivery never overtakes an exchange in progress.
 */
export async function subscribeCallbacks(
  kind: ClientKind,
  handle: (payload: CallbackPayload) => Promise<void> | void,
): Promise<() => void> {
  let chain = Promise.resolve();
  const enqueue = (payload: CallbackPayload) => {
    chain = chain.then(() => handle(payload)).catch(() => undefined);
  };
  const drain = async (fallback: unknown) => {
    const queued = await invokeQuery<unknown>('take_pending_native_events');
    if (!Array.isArray(queued)) {
      if (fallback !== undefined) enqueue(asCallback(fallback));
      return;
    }
    for (const item of queued) {
      if (isRecord(item) && item.type === 'native-auth-callback') enqueue(asCallback(item));
    }
  };
  const mobile = kind !== 'desktop';
  const stop = await listenNativeStrict('native-auth-callback', (payload) => {
    if (mobile) void drain(payload);
    else enqueue(asCallback(payload));
  });
  if (mobile) void drain(undefined);
  return stop;
}

export async function exchangeCode(base: string, code: string, verifier: string): Promise<void> {
  const body: Record<string, unknown> = {
    code,
    code_verifier: verifier,
    installation_id: installationId(),
  };
  const name = await deviceName();
  if (name !== undefined) body.device_name = name;
  const response = await fetch(`${base}/auth/native/exchange`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    credentials: 'include',
    body: JSON.stringify(body),
  });
  const answer: unknown = await response.json().catch(() => null);
  if (!response.ok) {
    const error =
      isRecord(answer) && typeof answer.error === 'string' && answer.error ? answer.error : '';
    throw new Error(error || `Sign-in failed (${response.status}).`);
  }
  const grant = grantFrom(answer);
  if (!grant) throw new Error(SIGN_IN_FAILED);
  await storeNativeTokens(grant);
  saveSession(grant.accessToken, grant.user, grant.org);
}

export function startAddress(base: string, kind: ClientKind, challenge: string): string {
  const query = new URLSearchParams({ region: 'us', client: kind, app_challenge: challenge });
  return `${base}/auth/smartsheet/start?${query.toString()}`;
}

export interface DesktopAttemptOptions {
  base: string;
  kind: ClientKind;
  signal: AbortSignal;
  open: (url: string) => Promise<boolean>;
  subscribe?: typeof subscribeCallbacks;
  onSuccess: () => void;
  onError: (message: string) => void;
  now?: () => number;
}

export async function runDesktopSignIn(options: DesktopAttemptOptions): Promise<void> {
  const { base, kind, signal, open, onSuccess, onError } = options;
  const subscribe = options.subscribe ?? subscribeCallbacks;
  const { verifier, challenge } = await createVerifier();
  savePending({ base, verifier, createdAt: (options.now ?? Date.now)() });
  if (signal.aborted) return;

  let ended = false;
  let stop: (() => void) | null = null;
  const end = () => {
    ended = true;
    signal.removeEventListener('abort', end);
    stop?.();
    stop = null;
  };
  signal.addEventListener('abort', end);

  try {
    const unsubscribe = await subscribe(kind, async (payload) => {
      if (ended) return;
      if (payload.error) {
        end();
        deletePending();
        onError(callbackErrorMessage(payload.error, kind));
        return;
      }
      if (!payload.code) return;
      end();
      try {
        await exchangeCode(base, payload.code, verifier);
        deletePending();
        onSuccess();
      } catch (error) {
        deletePending();
        onError(error instanceof Error && error.message ? error.message : SIGN_IN_FAILED);
      }
    });
    if (ended) unsubscribe();
    else stop = unsubscribe;
  } catch {
    if (!ended) {
      end();
      deletePending();
      onError(SIGN_IN_FAILED);
    }
    return;
  }

  const opened = await open(startAddress(base, kind, challenge)).catch(() => false);
  if (!opened && !ended) {
    end();
    deletePending();
    onError(BROWSER_OPEN_FAILED);
  }
}
