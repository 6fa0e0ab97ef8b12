import { describe, expect, it } from 'vitest';
import { json, mockFetch, storeSession } from '../../../test/fetch';
import { clearSession } from '../../../lib/session/store';
import { getClientSummary, invalidateClientSummary } from './clients';

describe('client summary cache', () => {
  it('shares concurrent reads, stays fresh for 30 seconds and can be forced', async () => {
    storeSession();
    let served = 0;
    const { calls } = mockFetch(() =>
      json([{ clientId: String(++served), name: 'Acme', isActive: true }]),
    );
    let now = 1_000;
    const clock = { now: () => now };
    const [a, b] = await Promise.all([getClientSummary(clock), getClientSummary(clock)]);
    expect(a).toBe(b);
    now += 29_999;
    expect(await getClientSummary(clock)).toBe(a);
    now += 1;
    expect((await getClientSummary(clock))[0]?.clientId).toBe('2');
    expect((await getClientSummary({ ...clock, force: true }))[0]?.clientId).toBe('3');
    invalidateClientSummary();
    expect((await getClientSummary(clock))[0]?.clientId).toBe('4');
    clearSession();
    storeSession();
    expect((await getClientSummary(clock))[0]?.clientId).toBe('5');
    expect(calls).toHaveLength(5);
  });

  it('forgets a failed read so the next caller tries again', async () => {
    storeSession();
    let fail = true;
    mockFetch(() => (fail ? json({ message: 'down' }, 500) : json([])));
    await expect(getClientSummary()).rejects.toThrow('down');
    fail = false;
    await expect(getClientSummary()).resolves.toEqual([]);
  });
});
