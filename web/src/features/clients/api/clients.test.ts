import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { json, mockFetch, storeSession } from '../../../test/fetch';
import { withServiceData } from '../../../test/query';
import { clearSession } from '../../../lib/session/store';
import { CLIENTS_KEY, clientSummaryQuery } from './clients';
import { createClient } from './createClient';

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

describe('createClient', () => {
  it.each([
    { currency: undefined, sent: { name: 'Acme' } },
    { currency: '', sent: { name: 'Acme' } },
    { currency: 'AUD', sent: { name: 'Acme', currency: 'AUD' } },
  ])('sends a currency only when one was chosen ($currency)', async ({ currency, sent }) => {
    storeSession();
    const { calls } = mockFetch(() => json({ id: 'c-new' }, 201));
    await expect(createClient('Acme', currency)).resolves.toEqual({ id: 'c-new' });
    expect(calls).toHaveLength(1);
    expect(calls[0]?.init.method).toBe('POST');
    expect(new URL(calls[0]!.url).pathname).toBe('/api/clients');
    expect(JSON.parse(String(calls[0]?.init.body))).toEqual(sent);
  });
});
