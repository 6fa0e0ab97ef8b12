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

export interface TokenProvider {
  kind: 'web' | 'native';
  getAccessToken(): Promise<string | null>;
  /** A new grant, or null when the service refused or could not be reached. */
  refresh(): Promise<SessionGrant | null>;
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

async function postForGrant(path: string, body?: unknown): Promise<SessionGrant | null> {
  try {
    const response = await fetch(`${API_BASE}${path}`, {
      method: 'POST',
      credentials: 'include',
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) return null;
    return grantFrom(await response.json());
  } catch {
    return null;
  }
}

const webProvider: TokenProvider = {
  kind: 'web',
  async getAccessToken() {
    return readSession()?.accessToken ?? null;
  },
  refresh() {
    return postForGrant('/auth/refresh');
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
      const refreshToken = await credentialGet(REFRESH_TOKEN_ENTRY).catch(() => null);
      if (!refreshToken) return null;
      const body: Record<string, unknown> = {
        refresh_token: refreshToken,
        installation_id: installationId(),
      };
      const name = await deviceName();
      if (name !== undefined) body.device_name = name;
      const grant = await postForGrant('/auth/native/refresh', body);
      if (!grant) return null;
      await storeNativeTokens(grant);
      return grant;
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
