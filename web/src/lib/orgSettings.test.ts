import { describe, expect, it } from 'vitest';
import { json, mockFetch, storeSession, SESSION_ORG } from '../test/fetch';
import { loadOrgSettings, readOrgSettings, resetOrgSettings } from './orgSettings';

describe('organisation settings read model', () => {
  it('shares one request, caches it, and drops an answer that arrives after a reset', async () => {
    storeSession();
    resetOrgSettings();
    const releases: (() => void)[] = [];
    let served = 0;
    const { calls } = mockFetch(
      () =>
        new Promise<Response>((resolve) => {
          served += 1;
          const weekStartDay = served;
          releases.push(() => resolve(json({ name: 'Demo Studio', weekStartDay })));
        }),
    );
    const first = loadOrgSettings();
    const second = loadOrgSettings();
    await new Promise((r) => setTimeout(r, 0));
    expect(calls).toHaveLength(1);
    resetOrgSettings();
    const third = loadOrgSettings();
    await new Promise((r) => setTimeout(r, 0));
    releases[0]?.();
    releases[1]?.();
    expect((await first).weekStartDay).toBe(1);
    expect((await second).weekStartDay).toBe(1);
    expect((await third).weekStartDay).toBe(2);
    expect((await loadOrgSettings()).weekStartDay).toBe(2);
    expect(calls).toHaveLength(2);
  });

  it('falls back to the stored week start and reports failure only without one', async () => {
    resetOrgSettings();
    mockFetch(() => json({ message: 'down' }, 503));
    storeSession('t', { ...SESSION_ORG, weekStartDay: 7 });
    expect(await readOrgSettings()).toEqual({ settings: null, weekStartDay: 7, failed: false });
    storeSession('t', { id: 'o', name: 'x', role: 'member' });
    expect(await readOrgSettings()).toEqual({
      settings: null,
      weekStartDay: undefined,
      failed: true,
    });
  });
});
