import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { json, mockFetch, storeSession } from '../../../test/fetch';
import { withServiceData } from '../../../test/query';
import { clearSession } from '../../../lib/session/store';
import { CLIENTS_KEY, clientSummaryQuery } from './clients';

describe('client summary cache', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shares concurrent reads, stays fresh for 30 seconds, and is dropped by a change or sign-out', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: 1_000 });
    storeSession();
    let served = 0;
    const { calls } = mockFetch(() =>
      json([{ clientId: String(++served), name: 'Acme', isActive: true }]),
    );
    const { client, ui } = withServiceData(null);
    render(ui);
    const read = () => client.fetchQuery(clientSummaryQuery);
    const [a, b] = await Promise.all([read(), read()]);
    expect(a).toBe(b);
    vi.setSystemTime(1_000 + 29_999);
    expect(await read()).toBe(a);
    vi.setSystemTime(1_000 + 30_000);
    expect((await read())[0]?.clientId).toBe('2');
    // A caller may force a read.
    expect((await client.fetchQuery({ ...clientSummaryQuery, staleTime: 0 }))[0]?.clientId).toBe(
      '3',
    );
    await client.invalidateQueries({ queryKey: CLIENTS_KEY });
    expect((await read())[0]?.clientId).toBe('4');
    clearSession();
    storeSession();
    expect((await read())[0]?.clientId).toBe('5');
    expect(calls).toHaveLength(5);
  });

  it('forgets a failed read so the next caller tries again', async () => {
    storeSession();
    let fail = true;
    mockFetch(() => (fail ? json({ message: 'down' }, 500) : json([])));
    const { client } = withServiceData(null);
    await expect(client.fetchQuery(clientSummaryQuery)).rejects.toThrow('down');
    fail = false;
    await expect(client.fetchQuery(clientSummaryQuery)).resolves.toEqual([]);
  });
});
