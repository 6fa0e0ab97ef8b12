import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../../test/bridge';
import {
  json,
  mockFetch,
  mockService,
  SESSION_ORG,
  SESSION_USER,
  storeSession,
} from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { SignInPage } from './SignInPage';
import {
  RENEW_RETRY_MS,
  isServiceUnreachable,
  stopRetrying,
} from '../../../lib/session/reachability';
import { restoreSession } from '../../../lib/session/session';

afterEach(() => {
  stopRetrying();
  delete (navigator as { locks?: unknown }).locks;
});

/** The shell's credential store, shared by every window of the application. */
function keychain(entries: Record<string, string>) {
  const store = new Map(Object.entries(entries));
  const bridge = installBridge({
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
      const key = String(args?.key);
      if (command === 'keychain_get') return store.get(key) ?? null;
      if (command === 'keychain_set') store.set(key, String(args?.value));
      if (command === 'keychain_delete') store.delete(key);
      return null;
    }),
  });
  return { store, bridge };
}

/** A lock manager that really runs one holder of a name at a time, in request order. */
function installLocks() {
  const tails = new Map<string, Promise<unknown>>();
  const request = vi.fn((name: string, callback: (lock: unknown) => Promise<unknown>) => {
    const run = (tails.get(name) ?? Promise.resolve()).then(() => callback({ name }));
    tails.set(
      name,
      run.catch(() => undefined),
    );
    return run;
  });
  Object.defineProperty(navigator, 'locks', { value: { request }, configurable: true });
  return request;
}

/** A service that rotates refresh tokens and ends the session when a used one comes back. */
function rotatingService(first = 'r1') {
  let current = first;
  let version = 1;
  let revoked = false;
  const refreshes: string[] = [];
  const { calls } = mockFetch(async (url, init) => {
    if (url.endsWith('/auth/native/refresh')) {
      const { refresh_token: token } = JSON.parse(String(init.body)) as { refresh_token: string };
      refreshes.push(token);
      if (token !== current || revoked) {
        revoked = true;
        return json({ error: 'Refresh token reused' }, 401);
      }
      version += 1;
      current = `r${version}`;
      return json({
        access_token: `a${version}`,
        refresh_token: current,
        user: SESSION_USER,
        org: SESSION_ORG,
      });
    }
    const auth = new Headers(init.headers).get('Authorization');
    return !revoked && auth === `Bearer a${version}` && version > 1
      ? json({ ok: auth })
      : json({ error: 'expired' }, 401);
  });
  return { calls, refreshes, revoked: () => revoked };
}

/** A second window: the same origin and storage, its own copy of every module. */
async function openWindow() {
  vi.resetModules();
  return import('../../../lib/api/client');
}

describe('two desktop windows meeting an expired access token together', () => {
  it('refresh once between them and both stay signed in', async () => {
    const { store } = keychain({ access_token: 'a1', refresh_token: 'r1' });
    const lock = installLocks();
    storeSession('a1');
    const service = rotatingService();
    const first = await openWindow();
    const second = await openWindow();

    const answers = await Promise.all([first.request('/things'), second.request('/things')]);

    expect(answers).toEqual([{ ok: 'Bearer a2' }, { ok: 'Bearer a2' }]);
    expect(service.refreshes).toEqual(['r1']);
    expect(service.revoked()).toBe(false);
    expect(lock).toHaveBeenCalledTimes(2);
    expect(Object.fromEntries(store)).toEqual({ access_token: 'a2', refresh_token: 'r2' });
    expect(localStorage.getItem('hl_at')).toBe('a2');
  });
});

describe('a refresh that gets no answer', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a server error', () => Promise.resolve(json({ error: 'down' }, 503))],
  ])('after %s keeps the desktop tokens and the session, and retries', async (_name, answer) => {
    const { store } = keychain({ access_token: 'a1', refresh_token: 'r1' });
    storeSession('a1');
    let up = false;
    const { calls } = mockFetch((url, init) => {
      if (url.endsWith('/auth/native/refresh'))
        return up
          ? json({
              access_token: 'a2',
              refresh_token: 'r2',
              user: SESSION_USER,
              org: SESSION_ORG,
            })
          : answer();
      return new Headers(init.headers).get('Authorization') === 'Bearer a2'
        ? json({ ok: true })
        : json({ error: 'expired' }, 401);
    });
    const client = await openWindow();

    await expect(client.request('/things')).rejects.toThrow(client.SERVICE_UNREACHABLE);
    expect(Object.fromEntries(store)).toEqual({ access_token: 'a1', refresh_token: 'r1' });
    expect(localStorage.getItem('hl_at')).toBe('a1');
    const reachability = await import('../../../lib/session/reachability');
    expect(reachability.isServiceUnreachable()).toBe(true);

    await vi.advanceTimersByTimeAsync(RENEW_RETRY_MS);
    expect(reachability.isServiceUnreachable()).toBe(true);
    up = true;
    await vi.advanceTimersByTimeAsync(RENEW_RETRY_MS);
    expect(reachability.isServiceUnreachable()).toBe(false);
    expect(Object.fromEntries(store)).toEqual({ access_token: 'a2', refresh_token: 'r2' });
    expect(localStorage.getItem('hl_at')).toBe('a2');
    expect(calls.filter((c) => c.url.endsWith('/auth/native/refresh'))).toHaveLength(3);
    await expect(client.request('/things')).resolves.toEqual({ ok: true });
    reachability.stopRetrying();
  });

  it('that hangs is given up after a time limit and counts as no answer', async () => {
    const { store } = keychain({ access_token: 'a1', refresh_token: 'r1' });
    storeSession('a1');
    mockFetch((url, init) =>
      url.endsWith('/auth/native/refresh')
        ? new Promise<Response>((_resolve, reject) =>
            init.signal?.addEventListener('abort', () =>
              reject(new DOMException('The operation was aborted.', 'AbortError')),
            ),
          )
        : json({ error: 'expired' }, 401),
    );
    const client = await openWindow();
    const result = client.request('/things').catch((error: unknown) => error);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await result).toEqual(new Error(client.SERVICE_UNREACHABLE));
    expect(store.get('refresh_token')).toBe('r1');
    expect(localStorage.getItem('hl_at')).toBe('a1');
    (await import('../../../lib/session/reachability')).stopRetrying();
  });

  it('signs out once a retry is refused', async () => {
    const { store } = keychain({ access_token: 'a1', refresh_token: 'r1' });
    storeSession('a1');
    let answer: () => Promise<Response> = () => Promise.reject(new TypeError('Failed to fetch'));
    mockFetch((url) =>
      url.endsWith('/auth/native/refresh') ? answer() : json({ error: 'expired' }, 401),
    );
    const client = await openWindow();
    const redirect = vi.fn();
    client.setSignedOutRedirect(redirect);
    await expect(client.request('/things')).rejects.toThrow(client.SERVICE_UNREACHABLE);
    answer = () => Promise.resolve(json({ error: 'Refresh token revoked' }, 401));
    window.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(redirect).toHaveBeenCalledTimes(1));
    expect(store.size).toBe(0);
    expect(localStorage.getItem('hl_at')).toBeNull();
    expect((await import('../../../lib/session/reachability')).isServiceUnreachable()).toBe(false);
  });
});

describe('start-up restore in the desktop shell', () => {
  it('without an answer keeps the stored tokens and takes the user in once the service answers', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { store } = keychain({ access_token: 'a1', refresh_token: 'r1' });
      let up = false;
      mockService({
        'GET /auth/availability': { selfServeSignupEnabled: true, smartsheetRegions: ['us'] },
        'POST /auth/native/refresh': () => {
          if (!up) throw new TypeError('Failed to fetch');
          return json({
            access_token: 'a2',
            refresh_token: 'r2',
            user: SESSION_USER,
            org: SESSION_ORG,
          });
        },
      });
      expect(await restoreSession()).toBe(false);
      expect(Object.fromEntries(store)).toEqual({ access_token: 'a1', refresh_token: 'r1' });
      renderAt('/login', <SignInPage />);
      expect(await screen.findByText('You’re offline. Retrying…')).toBeInTheDocument();
      up = true;
      await act(() => vi.advanceTimersByTimeAsync(RENEW_RETRY_MS));
      await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/track'));
      expect(localStorage.getItem('hl_at')).toBe('a2');
      expect(isServiceUnreachable()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('with nothing stored leaves the user signed out without retrying', async () => {
    keychain({});
    const { calls } = mockFetch(() => json({}, 500));
    expect(await restoreSession()).toBe(false);
    expect(calls).toHaveLength(0);
    expect(isServiceUnreachable()).toBe(false);
  });
});
