import { afterEach, describe, expect, it, vi } from 'vitest';
import { json, mockFetch, storeSession, SESSION_USER, SESSION_ORG } from '../../test/fetch';
import { API_BASE } from '../config';
import {
  NON_JSON_RESPONSE,
  SESSION_EXPIRED,
  TIME_ENTRIES_CHANNEL,
  TIME_ENTRIES_CHANGED_EVENT,
  idempotencyKey,
  publicRequest,
  queryString,
  request,
  setSignedOutRedirect,
  subscribeTimeEntriesChanged,
  timeEntryRequest,
} from './client';
import { ApiError } from './errors';
import { stopRetrying } from '../session/reachability';

const headerOf = (init: RequestInit, name: string) => new Headers(init.headers).get(name);

afterEach(() => {
  setSignedOutRedirect(null);
  stopRetrying();
});

describe('request', () => {
  it('sends the bearer token, JSON content type and cookies', async () => {
    storeSession('tok');
    const { calls } = mockFetch(() => json({ ok: true }));
    await expect(request('/things', { method: 'POST', body: '{}' })).resolves.toEqual({ ok: true });
    const [call] = calls;
    expect(call?.url).toBe(`${API_BASE}/things`);
    expect(call?.init.credentials).toBe('include');
    expect(headerOf(call!.init, 'Authorization')).toBe('Bearer tok');
    expect(headerOf(call!.init, 'Content-Type')).toBe('application/json');
  });

  it('keeps a caller content type and sends no token without a session', async () => {
    const { calls } = mockFetch(() => json({}));
    await request('/x', { method: 'POST', body: 'a,b', headers: { 'content-type': 'text/csv' } });
    expect(headerOf(calls[0]!.init, 'Authorization')).toBeNull();
    expect(headerOf(calls[0]!.init, 'Content-Type')).toBe('text/csv');
  });

  it('answers 204 with nothing and rejects a non-JSON success', async () => {
    storeSession();
    mockFetch((url) =>
      url.endsWith('/empty')
        ? new Response(null, { status: 204 })
        : new Response('<html>hi</html>', {
            status: 200,
            headers: { 'Content-Type': 'text/html' },
          }),
    );
    await expect(request('/empty')).resolves.toBeUndefined();
    await expect(request('/html')).rejects.toThrow(NON_JSON_RESPONSE);
  });

  it('turns an HTML error page into the fallback message', async () => {
    storeSession();
    mockFetch(() => new Response('<h1>oops</h1>', { status: 500, statusText: '' }));
    const error = await request('/x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 500, message: 'Request failed (HTTP 500)' });
  });

  it('passes a network failure through unchanged', async () => {
    const failure = new TypeError('Failed to fetch');
    mockFetch(() => Promise.reject(failure));
    await expect(request('/x')).rejects.toBe(failure);
  });

  it('shares one refresh between three concurrent 401s and retries each once', async () => {
    storeSession('old');
    let refreshes = 0;
    let releaseRefresh: () => void = () => undefined;
    const refreshGate = new Promise<void>((resolve) => (releaseRefresh = resolve));
    const { calls } = mockFetch(async (url, init) => {
      if (url.endsWith('/auth/refresh')) {
        refreshes += 1;
        await refreshGate;
        return json({
          access_token: 'new',
          user: SESSION_USER,
          org: { ...SESSION_ORG, week_start_day: 7 },
        });
      }
      return headerOf(init, 'Authorization') === 'Bearer new'
        ? json({ url })
        : json({ error: 'expired' }, 401);
    });
    const results = Promise.all(['/a', '/b', '/c'].map((path) => request<{ url: string }>(path)));
    await vi.waitFor(() => expect(refreshes).toBe(1));
    releaseRefresh();
    expect((await results).map((r) => r.url.slice(API_BASE.length))).toEqual(['/a', '/b', '/c']);
    expect(refreshes).toBe(1);
    expect(calls.filter((c) => !c.url.endsWith('/auth/refresh'))).toHaveLength(6);
    expect(localStorage.getItem('hl_at')).toBe('new');
    expect(JSON.parse(localStorage.getItem('hl_org')!)).toMatchObject({ weekStartDay: 7 });
  });

  it.each([401, 400])(
    'signs out with "Session expired" when the refresh is refused with %i',
    async (status) => {
      storeSession();
      const redirect = vi.fn();
      setSignedOutRedirect(redirect);
      mockFetch((url) =>
        url.endsWith('/auth/refresh') ? json({ error: 'no cookie' }, status) : json({}, 401),
      );
      await expect(request('/x')).rejects.toThrow(SESSION_EXPIRED);
      expect(localStorage.getItem('hl_at')).toBeNull();
      expect(redirect).toHaveBeenCalledTimes(1);
    },
  );

  it('does not refresh without a stored session', async () => {
    setSignedOutRedirect(vi.fn());
    const { calls } = mockFetch(() => json({}, 401));
    await expect(request('/x')).rejects.toThrow(SESSION_EXPIRED);
    expect(calls.map((c) => c.url)).toEqual([`${API_BASE}/x`]);
  });

  it('treats a 401 on the repeated request as a plain error', async () => {
    storeSession();
    const redirect = vi.fn();
    setSignedOutRedirect(redirect);
    let refreshes = 0;
    mockFetch((url) => {
      if (url.endsWith('/auth/refresh')) {
        refreshes += 1;
        return json({ access_token: 'new', user: SESSION_USER, org: SESSION_ORG });
      }
      return json({ error: 'FORBIDDEN', message: 'Still no' }, 401);
    });
    await expect(request('/x')).rejects.toMatchObject({
      status: 401,
      message: 'Still no',
      code: 'FORBIDDEN',
    });
    expect(refreshes).toBe(1);
    expect(redirect).not.toHaveBeenCalled();
    expect(localStorage.getItem('hl_at')).toBe('new');
  });
});

describe('time-entry change notification', () => {
  it('fires once in this tab after success and not after failure', async () => {
    storeSession();
    const listener = vi.fn();
    const stop = subscribeTimeEntriesChanged(listener);
    mockFetch((url) => (url.endsWith('/ok') ? json({ id: 1 }) : json({ message: 'nope' }, 422)));
    await timeEntryRequest('/ok', { method: 'POST', body: '{}' });
    await expect(timeEntryRequest('/bad', { method: 'POST', body: '{}' })).rejects.toThrow('nope');
    expect(listener).toHaveBeenCalledTimes(1);
    stop();
  });

  it('re-fires announcements from other tabs locally', async () => {
    const listener = vi.fn();
    const stop = subscribeTimeEntriesChanged(listener);
    const otherTab = new BroadcastChannel(TIME_ENTRIES_CHANNEL);
    otherTab.postMessage(null);
    await vi.waitFor(() => expect(listener).toHaveBeenCalledTimes(1));
    otherTab.close();
    stop();
    window.dispatchEvent(new Event(TIME_ENTRIES_CHANGED_EVENT));
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe('publicRequest', () => {
  it('sends no token and uses the body error or a status fallback', async () => {
    storeSession();
    const { calls } = mockFetch((url) =>
      url.endsWith('/a')
        ? json({ error: 'Link expired' }, 410)
        : new Response('x', { status: 502 }),
    );
    await expect(publicRequest('/a')).rejects.toThrow('Link expired');
    await expect(publicRequest('/b')).rejects.toThrow('Request failed (502)');
    expect(headerOf(calls[0]!.init, 'Authorization')).toBeNull();
  });
});

describe('helpers', () => {
  it('makes version-4 idempotency keys, with a fallback shape', () => {
    expect(idempotencyKey()).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    vi.spyOn(crypto, 'randomUUID').mockImplementation(undefined as never);
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      expect(idempotencyKey()).toMatch(/^00000000-0000-4000-8000-[0-9a-f]{12}$/);
    } finally {
      delete (crypto as { randomUUID?: unknown }).randomUUID;
    }
  });

  it('builds query strings from the values that are set', () => {
    expect(queryString({ a: 'x y', b: undefined, c: '', d: null, e: 0, f: false })).toBe(
      '?a=x+y&e=0&f=false',
    );
    expect(queryString({})).toBe('');
  });
});
