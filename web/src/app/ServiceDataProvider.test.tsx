import { render, screen, waitFor } from '@testing-library/react';
import { useQuery } from '@tanstack/react-query';
import { describe, expect, it } from 'vitest';
import {
  favouritesQuery,
  timeEntriesQuery,
  type Favourite,
  type TimeEntry,
} from '../features/time/api/timeEntries';
import { json, mockService, storeSession } from '../test/fetch';
import { withServiceData } from '../test/query';
import { favouriteRecord } from '../test/records';
import { signOut } from '../lib/session/session';
import { TIME_ENTRIES_CHANGED_EVENT, TIME_ENTRIES_CHANNEL } from '../lib/api/client';

function FavouriteNames() {
  const { data, isPending } = useQuery(favouritesQuery);
  if (isPending) return <p>Loading…</p>;
  return <p>{(data ?? []).map((item: Favourite) => item.label).join(', ')}</p>;
}

function TodaysNotes() {
  const { data } = useQuery(timeEntriesQuery({ from: '2026-03-02', to: '2026-03-02' }));
  return <p>{(data ?? []).map((entry: TimeEntry) => entry.notes).join(', ') || 'None'}</p>;
}

describe('service data cache', () => {
  it('is empty after sign-out, so the next person on the tab never sees the last one’s data', async () => {
    let person = 'alex';
    let releaseSam: () => void = () => undefined;
    const samsAnswer = new Promise<Response>((resolve) => {
      releaseSam = () => resolve(json([favouriteRecord({ id: 'b', label: 'Sam’s sprint' })]));
    });
    mockService({
      'GET /favourites': () =>
        (person === 'alex'
          ? json([favouriteRecord({ id: 'a', label: 'Alex’s retainer' })])
          : samsAnswer) as unknown as Response,
      'POST /auth/logout': () => new Response(null, { status: 204 }),
    });
    storeSession('token-a');
    const { client, ui } = withServiceData(<FavouriteNames />);
    const page = render(ui);
    expect(await screen.findByText('Alex’s retainer')).toBeInTheDocument();
    // The sign-in page replaces the view; the cache stays with the page load.
    page.rerender(withServiceData(<p>Signed out</p>, client).ui);

    await signOut();
    person = 'sam';
    storeSession('token-b');
    page.rerender(withServiceData(<FavouriteNames />, client).ui);
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    expect(screen.queryByText(/Alex/)).toBeNull();
    releaseSam();
    expect(await screen.findByText('Sam’s sprint')).toBeInTheDocument();
  });

  it.each([
    ['this tab', () => window.dispatchEvent(new Event(TIME_ENTRIES_CHANGED_EVENT))],
    ['another tab', () => new BroadcastChannel(TIME_ENTRIES_CHANNEL).postMessage(null)],
  ])('refetches the entries on screen when %s changes one', async (_source, announce) => {
    storeSession();
    let notes = 'Before';
    const { calls } = mockService({
      'GET /time-entries': () => json([{ id: 'e1', notes }]),
    });
    render(withServiceData(<TodaysNotes />).ui);
    expect(await screen.findByText('Before')).toBeInTheDocument();
    notes = 'After';
    announce();
    expect(await screen.findByText('After')).toBeInTheDocument();
    await waitFor(() => expect(calls).toHaveLength(2));
  });
});
