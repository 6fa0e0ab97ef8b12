import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { json, mockService, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { defaultEntryType, entryTypeSummary } from '../rules';
import { TasksPage } from './TasksPage';

const TYPES = [
  {
    id: 'e-int',
    name: 'Internal',
    billable: false,
    paid: true,
    productive: true,
    systemKey: null,
    archivedAt: null,
  },
  {
    id: 'e-old',
    name: 'Old',
    billable: true,
    paid: true,
    productive: true,
    systemKey: 'billable_work',
    archivedAt: '2026-01-01',
  },
  {
    id: 'e-bill',
    name: 'Billable work',
    billable: true,
    paid: true,
    productive: true,
    systemKey: 'billable_work',
    archivedAt: null,
  },
];

describe('activities page', () => {
  it('picks the preconfigured billable type by default and words a type’s flags', () => {
    expect(defaultEntryType(TYPES)?.id).toBe('e-bill');
    expect(defaultEntryType(TYPES.slice(0, 2))?.id).toBe('e-int');
    expect(entryTypeSummary({ billable: false, paid: false, productive: false })).toBe(
      'Non-billable · Unpaid · Excluded from productive time',
    );
  });

  it('checks the new activity form in order and sends the rate in minor units', async () => {
    storeSession();
    const { calls } = mockService({
      'GET /tasks': [],
      'GET /entry-types': TYPES,
      'GET /phases/catalog': [
        { id: 'ph1', name: 'Review', sortOrder: 0 },
        { id: 'ph2', name: 'review', sortOrder: 1 },
        { id: 'ph3', name: 'Build', sortOrder: 2 },
      ],
      'POST /tasks': () => json({ ok: true }, 201),
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/settings/activities', <TasksPage />);
    expect(await screen.findByRole('heading', { name: 'No activities yet' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '+ New activity' }));
    await user.click(screen.getByRole('button', { name: 'Create activity' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Activity name required');

    await user.type(screen.getByRole('textbox', { name: 'Activity name' }), 'Design');
    await user.type(screen.getByRole('textbox', { name: 'Default rate ($)' }), '85.5');
    expect(screen.getByRole('combobox', { name: 'Entry type' })).toHaveValue('e-bill');
    const phases = screen.getByRole('listbox', { name: 'Available for' });
    // Phases named alike are listed once.
    expect(
      within(phases)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['Review', 'Build']);
    await user.selectOptions(phases, ['ph3']);
    await user.click(screen.getByRole('button', { name: 'Create activity' }));
    await waitFor(() => expect(calls.some((call) => call.init.method === 'POST')).toBe(true));
    const post = calls.find((call) => call.init.method === 'POST');
    expect(JSON.parse(String(post?.init.body))).toEqual({
      name: 'Design',
      entry_type_id: 'e-bill',
      default_hourly_rate_minor: 8550,
      phase_ids: ['ph3'],
    });
  });

  it('archives an activity after confirmation', async () => {
    storeSession();
    const { calls } = mockService({
      'GET /tasks': [
        {
          id: 't1',
          name: 'Design',
          entryTypeId: 'e-bill',
          entryTypeBillable: true,
          entryTypePaid: true,
          entryTypeProductive: true,
        },
      ],
      'GET /entry-types': TYPES,
      'GET /phases/catalog': [],
      'DELETE /tasks/t1': { ok: true },
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/settings/activities', <TasksPage />);
    expect(await screen.findByText('Billable · Paid · Productive')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Archive Design' }));
    const dialog = screen.getByRole('dialog', { name: 'Archive “Design”?' });
    await user.click(within(dialog).getByRole('button', { name: 'Archive activity' }));
    await waitFor(() => expect(calls.some((call) => call.init.method === 'DELETE')).toBe(true));
  });

  it('edits an entry type in place, keeping the typed values when the service refuses', async () => {
    storeSession();
    const answers = [json({ error: 'CONFLICT', message: 'That name is taken' }, 409), json({})];
    const { calls } = mockService({
      'GET /tasks': [],
      'GET /entry-types': TYPES,
      'GET /phases/catalog': [],
      'PATCH /entry-types/e-int': () => answers.shift()!,
      'POST /entry-types/e-old/unarchive': { ok: true },
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/settings/activities', <TasksPage />);
    await user.click(await screen.findByRole('button', { name: 'Manage entry types' }));
    const panel = screen.getByRole('list', { name: 'Entry types' });
    const name = within(panel).getByRole('textbox', { name: 'Name of Internal' });
    const save = within(panel).getByRole('button', { name: 'Save Internal' });
    await user.clear(name);
    expect(save).toBeDisabled();
    await user.type(name, '  Admin time ');
    await user.click(within(panel).getByRole('checkbox', { name: 'Productive: Internal' }));
    await user.click(save);

    expect(await within(panel).findByRole('alert')).toHaveTextContent('That name is taken');
    expect(name).toHaveValue('  Admin time ');
    expect(within(panel).getByRole('checkbox', { name: 'Productive: Internal' })).not.toBeChecked();
    await user.click(save);
    await waitFor(() =>
      expect(calls.filter((call) => call.init.method === 'PATCH')).toHaveLength(2),
    );
    const body = JSON.parse(
      String(calls.filter((call) => call.init.method === 'PATCH')[1]?.init.body),
    );
    expect(body).toEqual({ name: 'Admin time', billable: false, paid: true, productive: false });
    await waitFor(() => expect(within(panel).queryByRole('alert')).toBeNull());

    expect(within(panel).queryByRole('textbox', { name: 'Name of Old' })).toBeNull();
    await user.click(within(panel).getByRole('button', { name: 'Unarchive Old' }));
    await waitFor(() =>
      expect(calls.some((call) => call.url.endsWith('/entry-types/e-old/unarchive'))).toBe(true),
    );
  });
});
