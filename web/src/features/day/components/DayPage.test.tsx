import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { addDays, localDate } from '../../../lib/format/dates';
import { json, mockService, storeSession } from '../../../test/fetch';
import { favouriteRecord } from '../../../test/records';
import { renderAt } from '../../../test/render';
import type { Favourite, TimeEntry } from '../../time/api/timeEntries';
import { DayPage } from './DayPage';

const today = localDate(new Date());

function entry(id: string, overrides: Partial<TimeEntry> = {}): TimeEntry {
  return {
    id,
    userId: 'u',
    projectId: 'p-web',
    taskId: 't-design',
    phaseId: null,
    spentDate: today,
    hoursSeconds: 3600,
    isRunning: false,
    timerStartedAt: null,
    notes: `Notes ${id}`,
    billable: true,
    productive: true,
    paid: true,
    invoiceId: null,
    ...overrides,
  };
}

const timed = (id: string, overrides: Partial<TimeEntry> = {}) =>
  entry(id, { timerStartedAt: `${today}T08:00:00Z`, ...overrides });

interface Setup {
  entries?: TimeEntry[];
  current?: TimeEntry | null;
  favourites?: Favourite[];
  routes?: Record<string, unknown>;
}

function setup({ entries = [], current = null, favourites = [], routes = {} }: Setup = {}) {
  storeSession();
  return mockService({
    'GET /time-entries': entries,
    'GET /time-entries/timer/current': current,
    'GET /time-entries/recent': [],
    'GET /projects': [
      { id: 'p-web', name: 'Website', type: 'tm', billBy: 'tasks' },
      { id: 'p-ops', name: 'Operations', type: 'tm', billBy: 'tasks' },
    ],
    'GET /tasks': [
      { id: 't-design', name: 'Design', phaseIds: [] },
      { id: 't-build', name: 'Build', phaseIds: [] },
    ],
    'GET /phases': [{ id: 'ph-1', name: 'Discovery', projectId: 'p-web', sortOrder: 1 }],
    'GET /task-assignments': [],
    'GET /work-items': [],
    'GET /favourites': favourites,
    'POST /time-entries': entry('new'),
    'POST /time-entries/timer/start': timed('started', { isRunning: true }),
    ...routes,
  });
}

type Calls = ReturnType<typeof setup>['calls'];

function bodies(calls: Calls, method: string, path: string) {
  return calls
    .filter(
      (call) =>
        (call.init.method ?? 'GET') === method && new URL(call.url).pathname === `/api${path}`,
    )
    .map((call) => JSON.parse(String(call.init.body ?? 'null')) as Record<string, unknown>);
}

async function renderDay(path = '/day') {
  const view = renderAt(path, <DayPage />);
  await screen.findByRole('heading', { name: /^Today · / });
  await waitFor(() => expect(screen.queryByLabelText('Loading entries')).toBeNull());
  return view;
}

/** A service error without any text, as a dropped connection gives. */
const noAnswer = () => {
  throw new TypeError('');
};

describe('Day view', () => {
  it('lists the day and counts a timer still running from yesterday', async () => {
    setup({
      entries: [
        timed('a', { hoursSeconds: 3600 }),
        entry('b', { hoursSeconds: 1800, billable: false, notes: '', taskId: 't-build' }),
        entry('c', { hoursSeconds: 900, productive: false }),
      ],
      current: entry('run', {
        isRunning: true,
        spentDate: addDays(today, -1),
        timerStartedAt: new Date(Date.now() - 600_000).toISOString(),
        notes: 'Overnight',
        billable: false,
      }),
    });
    await renderDay();

    expect(screen.getByRole('heading', { level: 1, name: 'Today' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Today · 4 entries' })).toBeInTheDocument();
    const totals = screen.getByRole('group', { name: 'Day totals' });
    // The running timer is non-billable, so no figure below moves while it ticks.
    expect(totals).toHaveTextContent('Billable 1:00 · Non-billable');
    expect(totals).toHaveTextContent('Excluded 0:15');
    expect(totals).toHaveTextContent('1:30 logged · timer running');
    // A blank note falls back to the activity name.
    expect(screen.getByText('Build', { selector: '.day-entry-title' })).toBeInTheDocument();
    expect(screen.getByText('Recording', { selector: '.badge' })).toBeInTheDocument();
    const resume = screen.getByRole('button', { name: 'Resume timer: Website, Design' });
    expect(resume).toBeDisabled();
    expect(resume).toHaveAttribute('title', 'A timer is already running');
    expect(screen.queryByRole('button', { name: 'Start Timer' })).toBeNull();
  });

  it('names entries on projects outside the list by reading each such project once', async () => {
    const { calls } = setup({
      entries: [
        timed('a', { projectId: 'p-old' }),
        timed('b', { projectId: 'p-old', taskId: 't-build' }),
        timed('c', { projectId: 'p-gone' }),
      ],
      routes: {
        'GET /projects/p-old': {
          id: 'p-old',
          name: 'Old client work',
          type: 'tm',
          billBy: 'tasks',
        },
      },
    });
    await renderDay();

    expect(
      await screen.findByRole('button', { name: 'Resume timer: Old client work, Design' }),
    ).toBeInTheDocument();
    expect(
      screen.getByRole('button', { name: 'Resume timer: Old client work, Build' }),
    ).toBeInTheDocument();
    // A project that cannot be read still leaves its entry listed, under a plain name.
    expect(
      screen.getByRole('button', { name: 'Resume timer: (unknown project), Design' }),
    ).toBeInTheDocument();
    const projectReads = calls
      .map((call) => new URL(call.url).pathname)
      .filter((path) => /^\/api\/projects\/p-/.test(path));
    expect(projectReads.sort()).toEqual(['/api/projects/p-gone', '/api/projects/p-old']);
  });

  it('shows the invitation and the empty list on a day without entries, and moves by a day', async () => {
    const user = userEvent.setup({ delay: null });
    const { calls } = setup();
    await renderDay();
    expect(screen.getByText('Ready when you are')).toBeInTheDocument();
    expect(screen.getByText('Nothing logged yet')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Previous day' }));
    const yesterday = addDays(today, -1);
    await waitFor(() =>
      expect(calls.some((call) => call.url.includes(`from=${yesterday}&to=${yesterday}`))).toBe(
        true,
      ),
    );
    await user.click(screen.getByRole('button', { name: 'Today' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Today' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Today' })).toBeNull();
  });

  it('says so when the day cannot be loaded', async () => {
    setup({ routes: { 'GET /time-entries': () => json({ message: 'Database is down' }, 500) } });
    renderAt('/day', <DayPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Database is down');
  });

  it.each([
    { typed: '1.5', seconds: 5400 },
    { typed: '1:30', seconds: 5400 },
    { typed: '0.25', seconds: 900 },
  ])(
    'saves "$typed" typed in the inline editor as $seconds seconds',
    async ({ typed, seconds }) => {
      const user = userEvent.setup({ delay: null });
      const { calls } = setup({
        entries: [entry('a')],
        routes: { 'PATCH /time-entries/a': entry('a', { hoursSeconds: seconds }) },
      });
      await renderDay();
      await user.click(screen.getByRole('button', { name: 'Edit entry: Website, Design' }));
      const hours = screen.getByRole('textbox', { name: 'Hours' });
      expect(hours).toHaveValue('1:00');
      await user.clear(hours);
      await user.type(hours, typed);
      await user.clear(screen.getByRole('textbox', { name: 'Notes' }));
      await user.click(screen.getByRole('button', { name: 'Save' }));
      await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Hours' })).toBeNull());
      expect(bodies(calls, 'PATCH', '/time-entries/a')).toEqual([
        { hours_seconds: seconds, notes: null },
      ]);
    },
  );

  it.each(['1:75', 'abc', ''])(
    'sends nothing for "%s" and keeps the inline editor open',
    async (typed) => {
      const user = userEvent.setup({ delay: null });
      const { calls } = setup({ entries: [entry('a')] });
      await renderDay();
      await user.click(screen.getByRole('button', { name: 'Edit entry: Website, Design' }));
      const hours = screen.getByRole('textbox', { name: 'Hours' });
      await user.clear(hours);
      if (typed) await user.type(hours, typed);
      await user.keyboard('{Enter}');
      expect(await screen.findByText('Enter hours as 5, 5:30, or 5.5')).toBeInTheDocument();
      expect(hours).toBeInTheDocument();
      expect(bodies(calls, 'PATCH', '/time-entries/a')).toEqual([]);
    },
  );

  const failures = [
    {
      name: 'stop',
      route: 'POST /time-entries/timer/stop',
      act: () => userEvent.click(screen.getAllByRole('button', { name: 'Stop timer' })[0]!),
      fallback: 'Failed to stop timer',
    },
    {
      name: 'resume',
      route: 'POST /time-entries/timer/start',
      act: () =>
        userEvent.click(screen.getByRole('button', { name: 'Resume timer: Website, Design' })),
      fallback: 'Failed to resume timer',
    },
    {
      name: 'delete',
      route: 'DELETE /time-entries/a',
      act: async () => {
        await userEvent.click(
          screen.getByRole('button', { name: 'Delete entry: Website, Design' }),
        );
        const dialog = screen.getByRole('dialog', { name: 'Delete this entry?' });
        expect(dialog).toHaveTextContent('This removes Notes a (1:00). This can’t be undone.');
        await userEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
      },
      fallback: 'Failed to delete entry',
    },
    {
      name: 'inline save',
      route: 'PATCH /time-entries/a',
      act: async () => {
        await userEvent.click(screen.getByRole('button', { name: 'Edit entry: Website, Design' }));
        await userEvent.click(screen.getByRole('button', { name: 'Save' }));
      },
      fallback: 'Failed to save entry',
    },
  ];

  it.each(failures)(
    '$name shows the service message, else "$fallback"',
    async ({ route, act, fallback }) => {
      const answers = [
        () => json({ error: 'CONFLICT', message: 'The service said no' }, 409),
        noAnswer,
      ];
      const stopping = route.endsWith('/stop');
      setup({
        entries: [stopping ? timed('a', { isRunning: true }) : timed('a')],
        routes: { [route]: () => (answers.shift() ?? noAnswer)() },
      });
      await renderDay();
      await act();
      expect(await screen.findByText('The service said no')).toBeInTheDocument();
      await userEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
      if (screen.queryByRole('dialog')) await userEvent.keyboard('{Escape}');
      await act();
      expect(await screen.findByText(fallback)).toBeInTheDocument();
    },
  );

  it('resumes a timed entry as a new timer for today without changing it', async () => {
    const user = userEvent.setup({ delay: null });
    const source = timed('a', {
      spentDate: addDays(today, -1),
      phaseId: 'ph-1',
      workItemId: 'w-9',
      notes: 'Wireframes',
    });
    const { calls } = setup({ entries: [source] });
    await renderDay();
    await user.click(
      screen.getByRole('button', { name: 'Resume timer: Website, Discovery, Design' }),
    );
    await waitFor(() =>
      expect(bodies(calls, 'POST', '/time-entries/timer/start')).toEqual([
        {
          project_id: 'p-web',
          task_id: 't-design',
          phase_id: 'ph-1',
          work_item_id: 'w-9',
          notes: 'Wireframes',
          spent_date: today,
        },
      ]),
    );
    expect(bodies(calls, 'PATCH', '/time-entries/a')).toEqual([]);
  });

  it('copies an entry into a new one, leaving the source alone', async () => {
    const user = userEvent.setup({ delay: null });
    const source = entry('a', { hoursSeconds: 5400, phaseId: 'ph-1', notes: 'Workshop' });
    const { calls } = setup({ entries: [source] });
    await renderDay();
    await user.click(
      screen.getByRole('button', { name: 'Copy entry: Website, Discovery, Design' }),
    );
    const dialog = screen.getByRole('dialog', { name: 'Copy entry' });
    expect(within(dialog).getByRole('combobox', { name: 'Project' })).toHaveValue('p-web');
    expect(within(dialog).getByRole('combobox', { name: 'Phase' })).toHaveValue('ph-1');
    expect(within(dialog).getByRole('combobox', { name: 'Activity' })).toHaveValue('t-design');
    expect(within(dialog).getByRole('textbox', { name: 'Hours' })).toHaveValue('1:30');
    expect(within(dialog).queryByRole('button', { name: 'Start Timer' })).toBeNull();

    await user.click(within(dialog).getByRole('button', { name: 'Save copy' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(bodies(calls, 'POST', '/time-entries')).toEqual([
      expect.objectContaining({
        project_id: 'p-web',
        phase_id: 'ph-1',
        task_id: 't-design',
        hours_seconds: 5400,
        notes: 'Workshop',
        spent_date: today,
      }),
    ]);
    expect(bodies(calls, 'PATCH', '/time-entries/a')).toEqual([]);
  });
});

describe('add-entry dialog', () => {
  async function openDialog() {
    await renderDay();
    await userEvent.click(screen.getAllByRole('button', { name: 'Add entry' })[0]!);
    return screen.getByRole('dialog', { name: 'Add entry' });
  }

  it('checks date, project, activity and then hours, sending nothing until all are right', async () => {
    const user = userEvent.setup({ delay: null });
    const { calls } = setup();
    const dialog = await openDialog();
    const submit = within(dialog).getByRole('button', { name: 'Enter time' });
    const error = () => within(dialog).getByRole('alert');

    await user.clear(within(dialog).getByLabelText('Date'));
    await user.click(submit);
    expect(error()).toHaveTextContent('Select a date');
    await user.type(within(dialog).getByLabelText('Date'), today);
    await user.click(submit);
    expect(error()).toHaveTextContent('Select a project');
    await user.selectOptions(within(dialog).getByRole('combobox', { name: 'Project' }), 'p-web');
    await user.click(submit);
    expect(error()).toHaveTextContent('Select an activity');
    await user.selectOptions(within(dialog).getByRole('combobox', { name: 'Activity' }), 't-build');
    await user.click(submit);
    expect(error()).toHaveTextContent('Enter hours as 5, 5:30, or 5.5');
    await user.type(within(dialog).getByRole('textbox', { name: 'Hours' }), '0:00');
    await user.click(submit);
    expect(error()).toHaveTextContent('Enter hours as 5, 5:30, or 5.5');
    expect(bodies(calls, 'POST', '/time-entries')).toEqual([]);
  });

  it('keeps the input when saving fails and retries with the same key', async () => {
    const user = userEvent.setup({ delay: null });
    const answers = [() => json({ message: 'Project is closed for this week' }, 422)];
    const { calls } = setup({
      routes: {
        'POST /time-entries': () => (answers.shift() ?? (() => json(entry('new'))))(),
      },
    });
    const dialog = await openDialog();
    await user.selectOptions(within(dialog).getByRole('combobox', { name: 'Project' }), 'p-web');
    await user.selectOptions(within(dialog).getByRole('combobox', { name: 'Activity' }), 't-build');
    const hours = within(dialog).getByRole('textbox', { name: 'Hours' });
    await user.type(hours, '2.25');
    await user.type(within(dialog).getByRole('textbox', { name: 'Notes' }), ' Site map ');
    const submit = within(dialog).getByRole('button', { name: 'Enter time' });
    await user.click(submit);
    expect(await within(dialog).findByText('Project is closed for this week')).toBeInTheDocument();
    expect(hours).toHaveValue('2.25');
    expect(within(dialog).getByRole('combobox', { name: 'Activity' })).toHaveValue('t-build');

    await user.click(submit);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const sent = bodies(calls, 'POST', '/time-entries');
    expect(sent).toHaveLength(2);
    expect(sent[1]).toMatchObject({
      project_id: 'p-web',
      task_id: 't-build',
      phase_id: null,
      work_item_id: null,
      spent_date: today,
      hours_seconds: 8100,
      notes: 'Site map',
    });
    // A retry of the same input keeps its key, so the service makes one entry.
    expect(sent[1]!.idempotency_key).toBe(sent[0]!.idempotency_key);
  });

  it('opens from an add-time link with the prefill and forgets the link', async () => {
    setup({
      routes: {
        'GET /task-assignments': [
          { projectId: 'p-web', taskId: 't-build', phaseId: 'ph-1', isActive: true },
        ],
      },
    });
    renderAt('/day?addProject=p-web&addPhase=ph-1&addActivity=t-build&keep=1', <DayPage />);
    const dialog = await screen.findByRole('dialog', { name: 'Add entry' });
    expect(within(dialog).getByRole('combobox', { name: 'Project' })).toHaveValue('p-web');
    expect(within(dialog).getByRole('combobox', { name: 'Phase' })).toHaveValue('ph-1');
    expect(within(dialog).getByRole('combobox', { name: 'Activity' })).toHaveValue('t-build');
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/day\?keep=1$/);
  });

  it.each([
    {
      name: 'a budget status shows its warning',
      answer: () =>
        json({
          budgetBy: 'project_hours',
          overBudgetPct: 80,
          project: {
            budgetSeconds: 36_000,
            remainingSeconds: 3600,
            warnLevel: 'amber',
            dataStatus: 'complete',
          },
          assignments: [],
        }),
      shown: 'Project is nearing its budget. 1:00 remaining.',
    },
    {
      name: 'a missing budget status shows nothing',
      answer: () => json({ error: 'NOT_FOUND', message: 'No route' }, 404),
      shown: null,
    },
  ])('$name', async ({ answer, shown }) => {
    const user = userEvent.setup({ delay: null });
    const { calls } = setup({ routes: { 'GET /projects/p-web/budget-status': answer } });
    await renderDay();
    await user.click(screen.getAllByRole('button', { name: 'Add entry' })[0]!);
    const dialog = screen.getByRole('dialog', { name: 'Add entry' });
    await user.selectOptions(within(dialog).getByRole('combobox', { name: 'Project' }), 'p-web');
    await waitFor(() =>
      expect(calls.some((call) => call.url.includes(`budget-status?on=${today}`))).toBe(true),
    );
    if (shown) expect(await within(dialog).findByText(shown)).toBeInTheDocument();
    else {
      await waitFor(() => expect(within(dialog).queryByText(/budget/i)).toBeNull());
      expect(within(dialog).queryByRole('alert')).toBeNull();
    }
  });
});

describe('Manage favourites', () => {
  it('moves a favourite at once and puts it back when the service refuses', async () => {
    const user = userEvent.setup({ delay: null });
    const favourites = [
      favouriteRecord({ id: 'f1', label: 'Alpha', projectId: 'p-web', sortOrder: 1 }),
      favouriteRecord({ id: 'f2', label: 'Beta', projectId: 'p-web', taskId: 't2', sortOrder: 2 }),
    ];
    const { calls } = setup({
      favourites,
      routes: { 'POST /favourites/reorder': noAnswer },
    });
    await renderDay();
    await user.click(screen.getAllByRole('button', { name: 'Add entry' })[0]!);
    await user.click(screen.getByRole('button', { name: 'Manage favourites' }));
    const dialog = screen.getByRole('dialog', { name: 'Manage favourites' });
    const labels = () =>
      within(dialog)
        .getAllByRole('listitem')
        .map((row) => row.querySelector('.favourite-text span')?.textContent);
    expect(labels()).toEqual(['Alpha', 'Beta']);
    expect(within(dialog).getAllByRole('button', { name: 'Move up' })[0]).toBeDisabled();

    await user.click(within(dialog).getAllByRole('button', { name: 'Move down' })[0]!);
    expect(await within(dialog).findByText('Failed to reorder favourites')).toBeInTheDocument();
    expect(labels()).toEqual(['Alpha', 'Beta']);
    expect(bodies(calls, 'POST', '/favourites/reorder')).toEqual([{ ids: ['f2', 'f1'] }]);
  });
});

describe('renaming a favourite', () => {
  it.each([
    { typed: '  Alpha  ', sent: [] },
    { typed: ' Client calls ', sent: [{ label: 'Client calls' }] },
    { typed: '', sent: [{ label: '' }] },
  ])('"$typed" sends $sent', async ({ typed, sent }) => {
    const user = userEvent.setup({ delay: null });
    const { calls } = setup({
      favourites: [favouriteRecord({ id: 'f1', label: 'Alpha', projectId: 'p-web' })],
      routes: { 'PATCH /favourites/f1': favouriteRecord({ id: 'f1', label: typed.trim() }) },
    });
    await renderDay();
    await user.click(screen.getAllByRole('button', { name: 'Add entry' })[0]!);
    await user.click(screen.getByRole('button', { name: 'Manage favourites' }));
    const dialog = screen.getByRole('dialog', { name: 'Manage favourites' });
    await user.click(within(dialog).getByRole('button', { name: 'Rename “Alpha”' }));
    const input = within(dialog).getByRole('textbox', { name: 'Rename favourite “Alpha”' });
    await user.clear(input);
    if (typed) await user.type(input, typed);
    await user.click(within(dialog).getByRole('button', { name: 'Save name' }));
    await waitFor(() => expect(within(dialog).queryByRole('textbox')).toBeNull());
    expect(bodies(calls, 'PATCH', '/favourites/f1')).toEqual(sent);
  });
});
