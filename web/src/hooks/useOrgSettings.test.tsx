import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { useOrgSettings } from './useOrgSettings';
import { orgSettingsQuery } from '../lib/org/orgSettings';
import { json, mockFetch, storeSession, SESSION_ORG } from '../test/fetch';
import { withServiceData } from '../test/query';

function renderTwoReaders() {
  const { client } = withServiceData(null);
  const wrapper = ({ children }: { children: ReactNode }) => withServiceData(children, client).ui;
  const view = renderHook(() => [useOrgSettings(), useOrgSettings()] as const, { wrapper });
  return { client, view };
}

describe('organisation settings read model', () => {
  it('shares one request, caches it, and reads again after an invalidation', async () => {
    storeSession();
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
    const { client, view } = renderTwoReaders();
    await waitFor(() => expect(calls).toHaveLength(1));
    await act(async () => releases[0]?.());
    await waitFor(() => expect(view.result.current[0].loading).toBe(false));
    expect(view.result.current.map((read) => read.weekStartDay)).toEqual([1, 1]);
    act(() => void client.invalidateQueries({ queryKey: orgSettingsQuery.queryKey }));
    await waitFor(() => expect(calls).toHaveLength(2));
    await act(async () => releases[1]?.());
    await waitFor(() =>
      expect(view.result.current.map((read) => read.weekStartDay)).toEqual([2, 2]),
    );
    // A later reader takes the cached answer.
    const later = renderHook(() => useOrgSettings(), {
      wrapper: ({ children }) => withServiceData(children, client).ui,
    });
    expect(later.result.current.weekStartDay).toBe(2);
    expect(calls).toHaveLength(2);
  });

  it.each([
    ['falls back to the stored week start', { ...SESSION_ORG, weekStartDay: 7 }, 7, false],
    ['reports failure only without one', { id: 'o', name: 'x', role: 'member' }, undefined, true],
  ])('%s', async (_name, org, weekStartDay, failed) => {
    mockFetch(() => json({ message: 'down' }, 503));
    storeSession('t', org);
    const { view } = renderTwoReaders();
    await waitFor(() => expect(view.result.current[0].loading).toBe(false));
    expect(view.result.current[0]).toEqual({
      settings: null,
      weekStartDay,
      failed,
      loading: false,
    });
  });
});
