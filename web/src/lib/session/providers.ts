import { API_BASE } from '../config';
import { isInDesktopShell } from '../native/bridge';
import { isRecord } from '../storage';
import {
  ACCESS_TOKEN_ENTRY,
  REFRESH_TOKEN_ENTRY,
  credentialDelete,
  credentialGet,
  credentialSet,
} from './credentials';
import { deviceName, installationId } from './installation';
import { asOrg, asUser, clearSession, readSession } from './store';
import type { SessionGrant } from './types';

/**
 * What a refresh came to. Only a refusal of the token ends the session; a refresh
 * that got no answer (network failure, time-out, 5xx) keeps every stored token so
 * that it can be tried again.
 */
export type RefreshResult =
  { outcome: 'renewed'; grant: SessionGrant } | { outcome: 'refused' } | { outcome: 'unreachable' };

const REFUSED: RefreshResult = { outcome: 'refused' };
const UNREACHABLE: RefreshResult = { outcome: 'unreachable' };

export const REFRESH_TIMEOUT_MS = 15_000;
export const REFRESH_LOCK = 'quillet:token-refresh';

export interface TokenProvider {
  kind: 'web' | 'native';
  getAccessToken(): Promise<string | null>;
  refresh(): Promise<RefreshResult>;
  clear(): Promise<void>;
}

/** Reads the token answer shared by the refresh and exchange endpoints. */
export function grantFrom(body: unknown): SessionGrant | null {
  if (!isRecord(body) || typeof body.access_token !== 'string' || !body.access_token) return null;
  const user = asUser(body.user);
  const org = asOrg(body.org);
  if (!user || !org) return null;
  const grant: SessionGrant = { accessToken: body.access_token, user, org };
  if (typeof body.refresh_token === 'string' && body.refresh_token)
    grant.refreshToken = body.refresh_token;
  return grant;
}

async function postForGrant(path: string, body?: unknown): Promise<RefreshResult> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REFRESH_TIMEOUT_MS);
  try {
    const response = await fetch(`${API_BASE}${path}`, {
      method: 'POST',
      credentials: 'include',
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: controller.signal,
    });
    // The service refuses a token it does not accept with 400 or 401.
    if (response.status === 400 || response.status === 401) return REFUSED;
    if (!response.ok) return UNREACHABLE;
    const grant = grantFrom(await response.json());
    return grant ? { outcome: 'renewed', grant } : UNREACHABLE;
  } catch {
    return UNREACHABLE;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Windows of the same origin (the shell runs two) refresh one at a time: the
 * service takes a second use of a rotated refresh token for theft and ends the
 * session. Where the platform has no cross-window lock, the page's own single
 * flight is all there is.
 */
async function underRefreshLock(run: () => Promise<RefreshResult>): Promise<RefreshResult> {
  const locks = typeof navigator === 'undefined' ? undefined : navigator.locks;
  if (!locks || typeof locks.request !== 'function') return run();
  return await locks.request(REFRESH_LOCK, run);
}

/** The grant another window stored when it refreshed, read past every cache. */
function storedGrant(accessToken: string | null): SessionGrant | null {
  const session = readSession();
  if (!accessToken || !session) return null;
  return { accessToken, user: session.user, org: session.org };
}

const webProvider: TokenProvider = {
  kind: 'web',
  async getAccessToken() {
    return readSession()?.accessToken ?? null;
  },
  refresh() {
    const before = readSession()?.accessToken ?? null;
    return underRefreshLock(async () => {
      const now = readSession()?.accessToken ?? null;
      const renewedElsewhere = now !== before ? storedGrant(now) : null;
      if (renewedElsewhere) return { outcome: 'renewed', grant: renewedElsewhere };
      return postForGrant('/auth/refresh');
    });
  },
  async clear() {
    clearSession();
  },
};

export function createNativeTokenProvider(): TokenProvider {
  let cached: string | null = null;
  return {
    kind: 'native',
    async getAccessToken() {
      if (cached === null) cached = await credentialGet(ACCESS_TOKEN_ENTRY).catch(() => null);
      return cached;
    },
    async refresh() {
      const before = await credentialGet(REFRESH_TOKEN_ENTRY).catch(() => null);
      return underRefreshLock(async () => {
        let refreshToken: string | null;
        try {
          refreshToken = await credentialGet(REFRESH_TOKEN_ENTRY);
        } catch {
          // The credential store did not answer; what it holds is kept for a later try.
          return UNREACHABLE;
        }
        if (!refreshToken) return REFUSED;
        if (before !== null && refreshToken !== before) {
          // Another window rotated the token while this one waited: use its result.
          const grant = storedGrant(await credentialGet(ACCESS_TOKEN_ENTRY).catch(() => null));
          if (grant) {
            cached = grant.accessToken;
            return { outcome: 'renewed', grant };
          }
        }
        const body: Record<string, unknown> = {
          refresh_token: refreshToken,
          installation_id: installationId(),
        };
        const name = await deviceName();
        if (name !== undefined) body.device_name = name;
        const result = await postForGrant('/auth/native/refresh', body);
        if (result.outcome === 'renewed') await storeNativeTokens(result.grant);
        return result;
      });
    },
    async clear() {
      cached = null;
      await Promise.allSettled([
        credentialDelete(ACCESS_TOKEN_ENTRY),
        credentialDelete(REFRESH_TOKEN_ENTRY),
      ]);
    },
  };
}

let webRegistered = false;
let nativeProvider: TokenProvider | null = null;

export function registerWebTokenProvider(): void {
  webRegistered = true;
}

export function getActiveTokenProvider(): TokenProvider {
  if (isInDesktopShell()) {
    nativeProvider ??= createNativeTokenProvider();
    return nativeProvider;
  }
  if (!webRegistered) {
    throw new Error(
      'registerWebTokenProvider() must be called before getActiveTokenProvider() — api does this at module load.',
    );
  }
  return webProvider;
}

/** Stores both desktop tokens and drops the provider's cached access token. */
export async function storeNativeTokens(grant: SessionGrant): Promise<void> {
  await credentialSet(ACCESS_TOKEN_ENTRY, grant.accessToken);
  if (grant.refreshToken) await credentialSet(REFRESH_TOKEN_ENTRY, grant.refreshToken);
  nativeProvider = createNativeTokenProvider();
}
