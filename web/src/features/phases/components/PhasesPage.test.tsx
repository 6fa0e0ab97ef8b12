import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { json, mockService, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { movePhase } from '../catalogOrder';
import { PhasesPage } from './PhasesPage';

const CATALOG = [
  { id: 'a', name: 'Discovery', sortOrder: 0, archivedAt: null },
  { id: 'b', name: 'Design', sortOrder: 1, archivedAt: null },
  { id: 'c', name: 'Build', sortOrder: 2, archivedAt: null },
];

const names = () =>
  within(screen.getByRole('list', { name: 'Phases' }))
    .getAllByRole('listitem')
    .map((item) => item.querySelector('strong')?.textContent);

describe('phase catalog page', () => {
  it('swaps a phase with its neighbour, renumbering the order', () => {
    expect(movePhase(CATALOG, 0, 1).map((phase) => [phase.id, phase.sortOrder])).toEqual([
      ['b', 0],
      ['a', 1],
      ['c', 2],
    ]);
    expect(movePhase(CATALOG, 2, 1).map((phase) => phase.id)).toEqual(['a', 'b', 'c']);
  });

  it.each<[string, unknown, string[], string | null]>([
    [
      'the answer replaces the list',
      () => json(CATALOG.map((phase) => ({ ...phase, name: `${phase.name}!` }))),
      ['Discovery!', 'Design!', 'Build!'],
      null,
    ],
    [
      'a refusal restores the previous order',
      () => json({ error: 'CONFLICT', message: 'Phase order changed' }, 409),
      ['Discovery', 'Design', 'Build'],
      'Phase order changed',
    ],
  ])('moves a phase down and posts every id: %s', async (_name, answer, after, alert) => {
    storeSession();
    const { calls } = mockService({
      'GET /phases/catalog': CATALOG,
      'POST /phases/reorder': answer,
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/settings/phases', <PhasesPage />);
    await screen.findByRole('list', { name: 'Phases' });
    expect(screen.getByRole('button', { name: 'Move Discovery up' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Move Discovery down' }));
    const post = calls.find((call) => call.init.method === 'POST');
    expect(JSON.parse(String(post?.init.body))).toEqual({ ids: ['b', 'a', 'c'] });
    await waitFor(() => expect(names()).toEqual(after));
    if (alert) expect(screen.getByRole('alert')).toHaveTextContent(alert);
    else expect(screen.queryByRole('alert')).toBeNull();
  });

  it('needs a name to create a phase and remembers the status filter', async () => {
    storeSession();
    const { calls } = mockService({
      'GET /phases/catalog': (url: string) =>
        json(new URL(url).searchParams.get('status') === 'archived' ? [] : CATALOG),
      'POST /phases': { ok: true },
    });
    const user = userEvent.setup({ delay: null });
    const view = renderAt('/settings/phases', <PhasesPage />);
    await user.click(await screen.findByRole('button', { name: '+ New phase' }));
    await user.click(screen.getByRole('button', { name: 'Create phase' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Phase name is required');
    await user.type(screen.getByRole('textbox', { name: 'Phase name' }), ' Support ');
    await user.click(screen.getByRole('button', { name: 'Create phase' }));
    await waitFor(() =>
      expect(calls.some((call) => call.init.body === JSON.stringify({ name: 'Support' }))).toBe(
        true,
      ),
    );

    await user.selectOptions(screen.getByRole('combobox', { name: 'Status' }), 'archived');
    expect(await screen.findByRole('heading', { name: 'No archived phases' })).toBeInTheDocument();
    view.unmount();
    renderAt('/settings/phases', <PhasesPage />);
    expect(await screen.findByRole('heading', { name: 'No archived phases' })).toBeInTheDocument();
  });
});
