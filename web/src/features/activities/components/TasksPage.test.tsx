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

  describe('similar-name suggestions', () => {
    const ACTIVE = [
      { id: 't1', name: 'Design', entryTypeId: 'e-bill' },
      { id: 't2', name: 'Copywriting', entryTypeId: 'e-bill' },
    ];
    const ARCHIVED = [
      { id: 't3', name: 'Design review', entryTypeId: 'e-bill', archivedAt: '2026-01-01' },
    ];
    const setup = () => {
      storeSession();
      return mockService({
        'GET /tasks': (url: string) => {
          const status = new URL(url).searchParams.get('status');
          return json(status === 'all' ? [...ACTIVE, ...ARCHIVED] : status ? ARCHIVED : ACTIVE);
        },
        'GET /entry-types': TYPES,
        'GET /phases/catalog': [],
      }).calls;
    };
    const readsOfAll = (calls: { url: string }[]) =>
      calls.filter((call) => {
        const url = new URL(call.url);
        return url.pathname.endsWith('/tasks') && url.search === '?status=all';
      }).length;

    it('suggests archived activities while the page lists active ones, reading them once', async () => {
      const calls = setup();
      const user = userEvent.setup({ delay: null });
      renderAt('/settings/activities', <TasksPage />);
      const list = await screen.findByRole('list', { name: 'Activities' });
      expect(within(list).queryByText('Design review')).toBeNull();
      expect(readsOfAll(calls)).toBe(0);

      await user.click(screen.getByRole('button', { name: '+ New activity' }));
      const name = screen.getByRole('textbox', { name: 'Activity name' });
      await user.type(name, 'de');
      await waitFor(() => expect(readsOfAll(calls)).toBe(1));
      // Two characters are too few to compare.
      expect(name).not.toHaveAccessibleDescription();

      await user.type(name, 'sgin');
      await waitFor(() =>
        expect(name).toHaveAccessibleDescription('Similar existing activities: Design'),
      );
      await user.clear(name);
      await user.type(name, 'design');
      // The archived one comes from the read of every activity.
      await waitFor(() =>
        expect(name).toHaveAccessibleDescription(
          'Similar existing activities: Design, Design review',
        ),
      );
      await user.type(name, 'er');
      expect(name).toHaveAccessibleDescription(
        'Similar existing activities: Design, Design review',
      );
      await user.clear(name);
      await user.type(name, 'Marketing');
      expect(name).not.toHaveAccessibleDescription();
      expect(readsOfAll(calls)).toBe(1);
    });

    it('compares with the page’s own list when it already shows every activity', async () => {
      const calls = setup();
      const user = userEvent.setup({ delay: null });
      renderAt('/settings/activities', <TasksPage />);
      await user.selectOptions(
        await screen.findByRole('combobox', { name: 'Status' }),
        screen.getByRole('option', { name: 'All' }),
      );
      const list = screen.getByRole('list', { name: 'Activities' });
      expect(await within(list).findByText('Design review')).toBeInTheDocument();

      await user.click(screen.getByRole('button', { name: '+ New activity' }));
      const name = screen.getByRole('textbox', { name: 'Activity name' });
      await user.type(name, 'Review design');
      expect(name).toHaveAccessibleDescription(
        'Similar existing activities: Design review, Design',
      );
      expect(readsOfAll(calls)).toBe(1);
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

  describe('editing an activity in its row', () => {
    const DESIGN = {
      id: 't1',
      name: 'Design',
      entryTypeId: 'e-bill',
      entryTypeName: 'Billable work',
      entryTypeBillable: true,
      entryTypePaid: true,
      entryTypeProductive: true,
      defaultHourlyRateMinor: 9000,
      phaseIds: [],
      phaseNames: [],
    };
    const CATALOG = [
      { id: 'ph1', name: 'Review', sortOrder: 0 },
      { id: 'ph2', name: 'review', sortOrder: 1 },
      { id: 'ph3', name: 'Build', sortOrder: 2 },
    ];
    const patches = (calls: { url: string; init: RequestInit }[]) =>
      calls
        .filter((call) => call.init.method === 'PATCH')
        .map((call) => JSON.parse(String(call.init.body)) as unknown);

    it('checks the default rate, keeps it through a refusal and saves it in minor units', async () => {
      storeSession();
      const answers = [
        json({ error: 'FORBIDDEN', message: 'Only managers can change rates' }, 403),
        json({ ...DESIGN, defaultHourlyRateMinor: 1250 }),
        json({ ...DESIGN, defaultHourlyRateMinor: null }),
      ];
      const { calls } = mockService({
        'GET /tasks': [DESIGN],
        'GET /entry-types': TYPES,
        'GET /phases/catalog': [],
        'GET /orgs/me': { defaultCurrency: 'eur' },
        'PATCH /tasks/t1': () => answers.shift()!,
      });
      const user = userEvent.setup({ delay: null });
      renderAt('/settings/activities', <TasksPage />);
      const rate = await screen.findByRole('textbox', { name: 'Default rate for Design' });
      expect(rate).toHaveValue('90.00');
      await waitFor(() => expect(rate).toHaveAttribute('placeholder', '0.00 EUR'));
      const save = screen.getByRole('button', { name: 'Save rate for Design' });

      for (const bad of ['-3', '12x']) {
        await user.clear(rate);
        await user.type(rate, bad);
        await user.click(save);
        expect(screen.getByRole('alert')).toHaveTextContent(
          'Enter a non-negative default rate for Design',
        );
      }
      expect(patches(calls)).toEqual([]);

      await user.clear(rate);
      await user.type(rate, '12.5');
      await user.click(save);
      expect(await screen.findByRole('alert')).toHaveTextContent('Only managers can change rates');
      expect(rate).toHaveValue('12.5');
      await user.click(save);
      await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
      await user.clear(rate);
      await user.click(save);
      await waitFor(() => expect(patches(calls)).toHaveLength(3));
      expect(patches(calls)).toEqual([
        { default_hourly_rate_minor: 1250 },
        { default_hourly_rate_minor: 1250 },
        { default_hourly_rate_minor: null },
      ]);
    });

    it('limits an activity to phases, naming a phase the catalog no longer has', async () => {
      storeSession();
      const { calls } = mockService({
        'GET /tasks': [
          DESIGN,
          { ...DESIGN, id: 't2', name: 'Support', phaseIds: ['gone'], phaseNames: [] },
        ],
        'GET /entry-types': TYPES,
        'GET /phases/catalog': CATALOG,
        // The service's answer lists no names; the row keeps the ones chosen.
        'PATCH /tasks/t1': { ...DESIGN, phaseIds: ['ph3'], phaseNames: [] },
      });
      const user = userEvent.setup({ delay: null });
      renderAt('/settings/activities', <TasksPage />);
      const support = await screen.findByRole('listbox', { name: 'Phases for Support' });
      expect(
        within(support)
          .getAllByRole('option', { selected: true })
          .map((option) => option.textContent),
      ).toEqual(['Selected phase']);

      const row = screen.getByRole('listbox', { name: 'Phases for Design' }).closest('li')!;
      const design = within(row).getByRole('listbox', { name: 'Phases for Design' });
      expect(
        within(design)
          .getAllByRole('option')
          .map((option) => option.textContent),
      ).toEqual(['Review', 'Build']);
      expect(within(row).getByText('Any phase')).toBeInTheDocument();
      await user.selectOptions(design, within(design).getByRole('option', { name: 'Build' }));
      await waitFor(() => expect(patches(calls)).toEqual([{ phase_ids: ['ph3'] }]));
      await waitFor(() => expect(within(row).queryByText('Any phase')).toBeNull());
      expect(within(design).getByRole('option', { name: 'Build' })).toHaveProperty(
        'selected',
        true,
      );
    });

    it('replaces the row with the service’s answer when the entry type changes', async () => {
      storeSession();
      const { calls } = mockService({
        'GET /tasks': [DESIGN],
        'GET /entry-types': TYPES,
        'GET /phases/catalog': [],
        'PATCH /tasks/t1': {
          ...DESIGN,
          entryTypeId: 'e-int',
          entryTypeName: 'Internal',
          entryTypeBillable: false,
          entryTypeProductive: false,
        },
      });
      const user = userEvent.setup({ delay: null });
      renderAt('/settings/activities', <TasksPage />);
      const type = await screen.findByRole('combobox', { name: 'Entry type for Design' });
      // The archived type is offered only to the activity that has it.
      expect(within(type).queryByRole('option', { name: /Old/ })).toBeNull();
      await user.selectOptions(type, within(type).getByRole('option', { name: 'Internal' }));
      expect(await screen.findByText('Non-billable · Paid · Excluded')).toBeInTheDocument();
      expect(patches(calls)).toEqual([{ entry_type_id: 'e-int' }]);
      expect(calls.filter((call) => new URL(call.url).pathname.endsWith('/tasks'))).toHaveLength(1);
    });

    it('shows an archived activity read-only with its type, rate and phases', async () => {
      storeSession();
      mockService({
        'GET /tasks': [
          {
            id: 't9',
            name: 'Old research',
            entryTypeId: null,
            defaultBillable: false,
            defaultHourlyRateMinor: 1250,
            phaseIds: ['ph3'],
            phaseNames: ['Build'],
            archivedAt: '2026-01-01T00:00:00Z',
          },
        ],
        'GET /entry-types': TYPES,
        'GET /phases/catalog': CATALOG,
        'GET /orgs/me': { defaultCurrency: 'EUR' },
      });
      renderAt('/settings/activities', <TasksPage />);
      expect(await screen.findByText('Internal work · €12.50 · Build')).toBeInTheDocument();
      expect(screen.queryByRole('textbox', { name: /Default rate/ })).toBeNull();
      expect(screen.getByRole('button', { name: 'Unarchive Old research' })).toBeEnabled();
    });
  });
});
