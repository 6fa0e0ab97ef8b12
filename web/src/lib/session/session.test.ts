import { describe, expect, it, vi } from 'vitest';
import { installBridge, installEmittingBridge } from '../../test/bridge';
import { json, mockFetch, SESSION_ORG, SESSION_USER } from '../../test/fetch';
import { availabilityFrom } from './availability';
import {
  PENDING_KEY,
  callbackErrorMessage,
  readPending,
  runDesktopSignIn,
  subscribeCallbacks,
  createVerifier,
} from './desktopSignIn';
import { deviceNameFrom, installationId } from './installation';
import { getActiveTokenProvider } from './providers';
import { readSession, saveSession } from './store';
import '../api/client';

describe('stored session', () => {
  it.each<[string, Record<string, string>]>([
    ['corrupt user JSON', { hl_at: 't', hl_user: '{', hl_org: JSON.stringify(SESSION_ORG) }],
    ['a user that is a list', { hl_at: 't', hl_user: '[]', hl_org: JSON.stringify(SESSION_ORG) }],
    [
      'an organisation without id',
      { hl_at: 't', hl_user: JSON.stringify(SESSION_USER), hl_org: '{"name":"x"}' },
    ],
    [
      'an empty token',
      { hl_at: '', hl_user: JSON.stringify(SESSION_USER), hl_org: JSON.stringify(SESSION_ORG) },
    ],
  ])('clears the whole session for %s', (_name, stored) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(readSession()).toBeNull();
    expect(['hl_at', 'hl_user', 'hl_org'].map((key) => localStorage.getItem(key))).toEqual([
      null,
      null,
      null,
    ]);
  });

  it('treats a missing key as no session without clearing the others', () => {
    localStorage.setItem('hl_at', 't');
    expect(readSession()).toBeNull();
    expect(localStorage.getItem('hl_at')).toBe('t');
  });

  it('demotes an unknown role and keeps only a valid week start', () => {
    saveSession('t', SESSION_USER, { ...SESSION_ORG, role: 'owner' as never, weekStartDay: 9 });
    expect(readSession()?.org).toEqual({ id: SESSION_ORG.id, name: 'Demo Studio', role: 'member' });
  });
});

describe('installation and device', () => {
  it('replaces an invalid installation id once and reuses it', () => {
    localStorage.setItem('quillet_native_installation_id', 'abc');
    const id = installationId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i);
    expect(installationId()).toBe(id);
    localStorage.setItem('quillet_native_installation_id', 'AAAAAAAA-BBBB-4CCC-9DDD-EEEEEEEEEEEE');
    expect(installationId()).toBe('AAAAAAAA-BBBB-4CCC-9DDD-EEEEEEEEEEEE');
  });

  it.each([
    [{ machineName: '  ', osName: 'Windows', osVersion: '11' }, 'This computer · Windows 11'],
    [{ machineName: 'DESK-1', osName: '', osVersion: ' ' }, 'DESK-1 · Unknown OS'],
    [{ machineName: 'x'.repeat(300) }, `${'x'.repeat(255)}`],
  ])('names the device from %j', (info, name) => {
    expect(deviceNameFrom(info)).toBe(name);
  });
});

describe('sign-in availability', () => {
  it.each<[string, unknown, object]>([
    [
      'a valid answer',
      { selfServeSignupEnabled: true, smartsheetRegions: ['us', 'eu'] },
      { selfServeSignupEnabled: true, smartsheetRegions: ['us', 'eu'] },
    ],
    [
      'an unknown region',
      { selfServeSignupEnabled: true, smartsheetRegions: ['us', 'mars'] },
      { selfServeSignupEnabled: false, smartsheetRegions: [] },
    ],
    [
      'a text flag',
      { selfServeSignupEnabled: 'yes', smartsheetRegions: ['us'] },
      { selfServeSignupEnabled: false, smartsheetRegions: [] },
    ],
    ['a list body', [], { selfServeSignupEnabled: false, smartsheetRegions: [] }],
    [
      'a region that is not a list',
      { selfServeSignupEnabled: false, smartsheetRegions: 'us' },
      { selfServeSignupEnabled: false, smartsheetRegions: [] },
    ],
  ])('reads %s', (_name, body, expected) => {
    expect(availabilityFrom(body)).toEqual(expected);
  });
});

describe('token providers', () => {
  it('uses the credential store inside the shell and refreshes with the stored refresh token', async () => {
    const store = new Map([
      ['refresh_token', 'r1'],
      ['access_token', 'a1'],
    ]);
    installBridge({
      invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
        if (command === 'keychain_get') return store.get(String(args?.key)) ?? null;
        if (command === 'keychain_set') store.set(String(args?.key), String(args?.value));
        if (command === 'native_device_info')
          return { machineName: 'PC', osName: 'Windows', osVersion: '11' };
        return null;
      }),
    });
    const { calls } = mockFetch(() =>
      json({ access_token: 'a2', refresh_token: 'r2', user: SESSION_USER, org: SESSION_ORG }),
    );
    const provider = getActiveTokenProvider();
    expect(provider.kind).toBe('native');
    expect(await provider.getAccessToken()).toBe('a1');
    const result = await provider.refresh();
    expect(result).toMatchObject({ outcome: 'renewed', grant: { accessToken: 'a2' } });
    expect(JSON.parse(String(calls[0]?.init.body))).toMatchObject({
      refresh_token: 'r1',
      device_name: 'PC · Windows 11',
    });
    expect(store.get('refresh_token')).toBe('r2');
    expect(await getActiveTokenProvider().getAccessToken()).toBe('a2');
  });
});

describe('desktop sign-in', () => {
  it('makes a 43-character verifier and its S256 challenge', async () => {
    const { verifier, challenge } = await createVerifier();
    expect(verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const digest = new Uint8Array(
      await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier)),
    );
    const base64 = btoa(String.fromCharCode(...digest));
    expect(challenge).toBe(base64.replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, ''));
    expect(challenge).toHaveLength(43);
  });

  it('deletes a pending record that is too old or malformed', () => {
    const now = 1_800_000_000_000;
    localStorage.setItem(
      PENDING_KEY,
      JSON.stringify({ base: 'b', verifier: 'v', createdAt: now - 11 * 60_000 }),
    );
    expect(readPending(now)).toBeNull();
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
    localStorage.setItem(PENDING_KEY, JSON.stringify({ base: 'b', verifier: 5, createdAt: now }));
    expect(readPending(now)).toBeNull();
    localStorage.setItem(
      PENDING_KEY,
      JSON.stringify({ base: 'b', verifier: 'v', createdAt: now - 60_000 }),
    );
    expect(readPending(now)).toEqual({ base: 'b', verifier: 'v', createdAt: now - 60_000 });
  });

  it.each([
    ['registration_closed', 'desktop', /^No account yet\. Register at .+ in your browser first\.$/],
    [
      'registration_closed',
      'ios',
      /^No account yet\. Ask your organisation’s Quillet administrator for access\.$/,
    ],
    [
      'webmail',
      'desktop',
      /^Only company email addresses can be used with Quillet Time\. Personal email domains such as .+ aren’t permitted\.$/,
    ],
    ['<img src=x onerror=alert(1)>', 'desktop', /^Smartsheet sign-in failed\. Please try again\.$/],
  ] as const)('maps the callback error %s for %s', (error, kind, message) => {
    expect(callbackErrorMessage(error, kind)).toMatch(message);
  });

  function attempt(
    emitPayloads: unknown[],
    exchange = json({
      access_token: 'a',
      refresh_token: 'r',
      user: SESSION_USER,
      org: SESSION_ORG,
    }),
  ) {
    const { emit } = installEmittingBridge();
    const { calls } = mockFetch(() => exchange.clone());
    const onSuccess = vi.fn();
    const onError = vi.fn();
    const open = vi.fn(async () => {
      for (const payload of emitPayloads) emit('native-auth-callback', payload);
      return true;
    });
    const run = runDesktopSignIn({
      base: 'https://svc.test/api',
      kind: 'desktop',
      signal: new AbortController().signal,
      open,
      onSuccess,
      onError,
    });
    return { run, calls, onSuccess, onError, open };
  }

  it('ignores an empty callback and exchanges only the first of two codes', async () => {
    const { run, calls, onSuccess, onError, open } = attempt([{}, { code: 'c1' }, { code: 'c2' }]);
    await run;
    await vi.waitFor(() => expect(onSuccess).toHaveBeenCalledTimes(1));
    expect(onError).not.toHaveBeenCalled();
    expect(calls.map((c) => JSON.parse(String(c.init.body)).code)).toEqual(['c1']);
    const url = new URL(String(open.mock.calls[0]?.[0 as never]));
    expect(url.pathname).toBe('/api/auth/smartsheet/start');
    expect(url.searchParams.get('client')).toBe('desktop');
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
    expect(readSession()?.accessToken).toBe('a');
  });

  it('reports the service error text of a failed exchange', async () => {
    const { run, onError } = attempt([{ code: 'c1' }], json({ error: 'Code already used' }, 400));
    await run;
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith('Code already used'));
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
  });

  it('reports a browser that could not be opened', async () => {
    installEmittingBridge();
    const onError = vi.fn();
    await runDesktopSignIn({
      base: 'https://svc.test/api',
      kind: 'desktop',
      signal: new AbortController().signal,
      open: async () => false,
      onSuccess: vi.fn(),
      onError,
    });
    expect(onError).toHaveBeenCalledWith(
      'Could not open the browser to sign in. Please try again.',
    );
  });

  it('drains queued events on mobile kinds', async () => {
    const handled: unknown[] = [];
    const { emit } = installEmittingBridge(async (command) =>
      command === 'take_pending_native_events'
        ? [{ type: 'native-auth-callback', code: 'q1' }, { type: 'other' }]
        : null,
    );
    const stop = await subscribeCallbacks('android', (payload) => {
      handled.push(payload);
    });
    await vi.waitFor(() => expect(handled).toEqual([{ code: 'q1' }]));
    emit('native-auth-callback', { code: 'ignored' });
    await vi.waitFor(() => expect(handled).toHaveLength(2));
    stop();
  });
});
