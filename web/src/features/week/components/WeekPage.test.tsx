import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { addDays, formatDayLabel, localDate } from '../../../lib/format/dates';
import { json, mockFetch, SESSION_ORG, SESSION_USER, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import type { TimeEntry } from '../../time/api/timeEntries';
import { weekDates, weekStartFor } from '../rules';
import { WeekPage } from './WeekPage';

const me = SESSION_USER.id;
const today = localDate(new Date());
const first = weekStartFor(today, 1);
const dates = weekDates(first);
const day = formatDayLabel(today);

function entry(id: string, overrides: Partial<TimeEntry> = {}): TimeEntry {
  return {
    id,
    userId: me,
    projectId: 'p-web',
    taskId: 't-design',
    phaseId: null,
    spentDate: today,
    hoursSeconds: 3600,
    isRunning: false,
    timerStartedAt: null,
    notes: null,
    billable: true,
    productive: true,
    paid: true,
    invoiceId: null,
    ...overrides,
  };
}

interface Approval {
  id: string;
  userId: string;
  weekStart: string;
  status: string;
  note: string | null;
}

type Override = (store: TimeEntry[]) => Response | undefined;

/** A request that gets no answer at all, as a dropped connection gives. */
const noAnswer = (): never => {
  throw new TypeError('');
};

/**
 * A small stand-in for the service that keeps the person's entries, so that what the grid
 * shows after a save is what a reload from the service gives.
 */
function service({
  entries = [] as TimeEntry[],
  approvals = [] as Approval[],
  current = null as TimeEntry | null,
  settings = { weekStartDay: 1 } as Record<string, unknown> | null,
  recents = [] as unknown[],
  overrides = {} as Record<string, Override>,
} = {}) {
  const store = [...entries];
  let timer = current;
  let created = 0;
  const requests: { key: string; body: Record<string, unknown> | null }[] = [];
  const fetch = mockFetch((url, init) => {
    const address = new URL(url);
    const path = address.pathname.replace(/^\/api/, '');
    const method = init.method ?? 'GET';
    const key = `${method} ${path}`;
    const body = init.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : null;
    requests.push({ key, body });
    const override = overrides[key]?.(store);
    if (override) return override;
    const id = path.split('/')[2] ?? '';
    const found = store.findIndex((item) => item.id === id);
    switch (true) {
      case key === 'GET /orgs/me':
        return settings ? json(settings) : json({ message: 'Settings are down' }, 500);
      case key === 'GET /time-entries': {
        const from = address.searchParams.get('from') ?? '';
        const to = address.searchParams.get('to') ?? '9999';
        return json(store.filter((item) => item.spentDate >= from && item.spentDate <= to));
      }
      case key === 'POST /time-entries': {
        created += 1;
        const made = entry(`new-${created}`, {
          projectId: String(body?.project_id),
          taskId: String(body?.task_id),
          phaseId: (body?.phase_id as string | null) ?? null,
          spentDate: String(body?.spent_date),
          hoursSeconds: Number(body?.hours_seconds),
        });
        store.push(made);
        return json(made, 201);
      }
      case method === 'PATCH' && found >= 0: {
        const changed = { ...store[found]!, hoursSeconds: Number(body?.hours_seconds) };
        store[found] = changed;
        return json(changed);
      }
      case method === 'DELETE' && found >= 0:
        store.splice(found, 1);
        return new Response(null, { status: 204 });
      case key === 'GET /time-entries/timer/current':
        return json(timer);
      case key === 'POST /time-entries/timer/stop': {
        const stopped = { ...timer!, isRunning: false };
        const index = store.findIndex((item) => item.id === stopped.id);
        if (index >= 0) store[index] = stopped;
        timer = null;
        return json(stopped);
      }
      case key === 'GET /time-entries/recent':
        return json(recents);
      case key === 'POST /time-entries/timer/start': {
        timer = entry('timer', {
          projectId: String(body?.project_id),
          taskId: String(body?.task_id),
          phaseId: (body?.phase_id as string | null) ?? null,
          spentDate: String(body?.spent_date),
          hoursSeconds: 0,
          isRunning: true,
          timerStartedAt: new Date().toISOString(),
        });
        store.push(timer);
        return json(timer, 201);
      }
      case key === 'GET /projects':
        return json([{ id: 'p-web', name: 'Website', type: 'tm', billBy: 'tasks' }]);
      case key === 'GET /tasks':
        return json([
          { id: 't-design', name: 'Design', phaseIds: [] },
          { id: 't-build', name: 'Build', phaseIds: [] },
          { id: 't-review', name: 'Review', phaseIds: [] },
        ]);
      case key === 'GET /phases':
        return json([]);
      case key === 'GET /task-assignments':
        return json([
          { projectId: 'p-web', taskId: 't-design', phaseId: null, isActive: true },
          { projectId: 'p-web', taskId: 't-build', phaseId: null, isActive: true },
          { projectId: 'p-web', taskId: 't-review', phaseId: null, isActive: true },
        ]);
      case key === 'GET /approvals':
        return json(approvals);
      case key === `POST /approvals/weeks/${first}/submit`:
        return json({
          id: 'ap-1',
          userId: me,
          weekStart: first,
          status: 'pending',
          note: null,
        });
      default:
        return json({ error: 'NOT_FOUND', message: `No route ${key}` }, 404);
    }
  });
  const sent = (wanted: string) =>
    requests.filter((request) => request.key === wanted).map((request) => request.body);
  const writes = () =>
    requests
      .filter((request) => !request.key.startsWith('GET'))
      .map((request) => `${request.key}${request.body ? ` ${JSON.stringify(request.body)}` : ''}`);
  return { ...fetch, requests, sent, writes, store };
}

async function renderWeek(view: 'all' | 'active' = 'all', shows = 'Week timesheet') {
  localStorage.setItem('hl_week_activity_view', view);
  renderAt('/week', <WeekPage />);
  await screen.findByRole(shows === 'Week timesheet' ? 'table' : 'heading', { name: shows });
}

const grid = () => screen.getByRole('table', { name: 'Week timesheet' });
const totalRow = () => within(grid()).getByRole('row', { name: /^Total/ });
const cell = (activity: string) =>
  within(grid()).getByRole('button', {
    name: new RegExp(`^Enter time for ${activity} on ${day},`),
  });

async function typeInto(activity: string, text: string) {
  const user = userEvent.setup({ delay: null });
  await user.click(cell(activity));
  const field = screen.getByRole('textbox', { name: `Enter time for ${activity} on ${day}` });
  await user.clear(field);
  await user.type(field, `${text}{Enter}`);
}

/** Waits until no cell of the grid is still saving. */
async function settled() {
  await waitFor(() =>
    expect(within(grid()).queryAllByRole('button', { name: /, saving$/ })).toEqual([]),
  );
}

describe('Week view', () => {
  it('creates an entry from an empty cell, then grows the same entry', async () => {
    storeSession();
    const fake = service();
    await renderWeek();
    expect(screen.getByRole('heading', { level: 2, name: / – / })).toHaveTextContent(
      `${formatDayLabel(first)} – ${formatDayLabel(dates[6]!)}`,
    );
    expect(within(grid()).getByRole('columnheader', { name: `Today · ${day}` })).toBeVisible();

    await typeInto('Design', '2');
    await settled();
    expect(fake.sent('POST /time-entries')).toEqual([
      expect.objectContaining({
        project_id: 'p-web',
        task_id: 't-design',
        phase_id: null,
        spent_date: today,
        hours_seconds: 7200,
        notes: null,
      }),
    ]);
    expect(cell('Design')).toHaveTextContent('2.0');
    expect(totalRow()).toHaveTextContent('2.0');
    expect(screen.getByRole('region', { name: 'Week total' })).toHaveTextContent(
      '2.0h2.0 logged this week',
    );

    await typeInto('Design', '2:30');
    await settled();
    expect(fake.sent('PATCH /time-entries/new-1')).toEqual([{ hours_seconds: 9000 }]);
    expect(cell('Design')).toHaveTextContent('2.5');
    // Keyboard users land back on the cell they edited.
    expect(cell('Design')).toHaveFocus();
  });

  it('reads each time-entry list once after a save, or again after a refusal', async () => {
    storeSession();
    const fake = service({
      entries: [entry('a')],
      overrides: {
        'PATCH /time-entries/a': (store) =>
          store[0]!.hoursSeconds === 3600
            ? undefined
            : json({ code: 'PERIOD_LOCKED', message: 'This entry is on an invoice.' }, 409),
      },
    });
    await renderWeek();
    const readsDuring = async (text: string) => {
      const before = fake.requests.length;
      await typeInto('Design', text);
      await settled();
      return fake.requests
        .slice(before)
        .map((request) => request.key)
        .filter((key) => key.startsWith('GET'))
        .sort();
    };
    const onceEach = [
      'GET /time-entries',
      'GET /time-entries',
      'GET /time-entries/recent',
      'GET /time-entries/timer/current',
    ];

    // The week and the 14 days before today, the running timer and the recent combinations.
    expect(await readsDuring('2')).toEqual(onceEach);
    expect(cell('Design')).toHaveTextContent('2.0');
    // A refused write changed nothing the page was told of, so the page reads for itself.
    expect(await readsDuring('3')).toEqual(onceEach);
    expect(screen.getByRole('alert')).toHaveTextContent('This entry is on an invoice.');
    expect(cell('Design')).toHaveTextContent('2.0');
  });

  it('shrinks a two-entry cell from its last entry, then clears it', async () => {
    storeSession();
    const fake = service({
      entries: [entry('a', { hoursSeconds: 3600 }), entry('b', { hoursSeconds: 7200 })],
    });
    await renderWeek();
    expect(cell('Design')).toHaveTextContent('3.0');

    await typeInto('Design', '0.5');
    await settled();
    expect(fake.writes()).toEqual([
      'DELETE /time-entries/b',
      'PATCH /time-entries/a {"hours_seconds":1800}',
    ]);
    expect(cell('Design')).toHaveTextContent('0.5');

    await typeInto('Design', '0');
    await settled();
    expect(fake.writes().slice(2)).toEqual(['DELETE /time-entries/a']);
    expect(cell('Design')).toHaveTextContent('+');
    expect(totalRow()).toHaveTextContent('0.0');
  });

  it.each<{ name: string; overrides: Record<string, Override>; banner: string }>([
    {
      name: 'a step refused midway',
      overrides: {
        'PATCH /time-entries/a': () =>
          json({ code: 'PERIOD_LOCKED', message: 'This entry is on an invoice.' }, 409),
      },
      banner: 'This entry is on an invoice.',
    },
    {
      // Nothing was changed by this page, so only its own reload can show the other change.
      name: 'a first step lost after another device removed the entry',
      overrides: {
        'DELETE /time-entries/b': (store: TimeEntry[]) => {
          store.splice(1, 1);
          return noAnswer();
        },
      },
      banner: 'Failed to save time',
    },
  ])('reloads the cell from the service after $name', async ({ overrides, banner }) => {
    storeSession();
    const fake = service({
      entries: [entry('a', { hoursSeconds: 3600 }), entry('b', { hoursSeconds: 7200 })],
      overrides,
    });
    await renderWeek();
    await typeInto('Design', '0.5');
    await settled();
    expect(screen.getByRole('alert')).toHaveTextContent(banner);
    // The 2 h entry is gone, the 1 h one stayed: the cell shows what the service holds.
    expect(fake.store.map((item) => item.id)).toEqual(['a']);
    expect(cell('Design')).toHaveTextContent('1.0');
    expect(totalRow()).toHaveTextContent(/1\.0$/);
  });

  it('keeps an unreadable value in the open field and sends nothing', async () => {
    storeSession();
    const fake = service();
    await renderWeek();
    await typeInto('Design', '1:75');
    expect(screen.getByRole('alert')).toHaveTextContent('Enter hours as 5, 5:30, or 5.5');
    expect(screen.getByRole('textbox', { name: `Enter time for Design on ${day}` })).toHaveValue(
      '1:75',
    );
    await userEvent.keyboard('{Escape}');
    expect(cell('Design')).toHaveTextContent('+');
    expect(fake.writes()).toEqual([]);
  });

  it('leaves excluded time out of the totals while its cell shows it', async () => {
    storeSession();
    service({
      entries: [
        entry('a', { hoursSeconds: 5400 }),
        entry('x', { taskId: 't-build', hoursSeconds: 900, productive: false }),
      ],
    });
    await renderWeek();
    expect(cell('Build')).toHaveTextContent('0.25');
    expect(within(grid()).getByRole('row', { name: /^Build/ })).toHaveTextContent(/—$/);
    expect(totalRow()).toHaveTextContent(/1\.5$/);
  });

  it('submits the week, which then reads pending and can still be corrected', async () => {
    storeSession();
    const fake = service({ entries: [entry('a')] });
    await renderWeek();
    const approval = screen.getByRole('region', { name: 'Approval' });
    expect(approval).toHaveTextContent('Not submitted');
    await userEvent.click(within(approval).getByRole('button', { name: 'Submit week' }));

    await waitFor(() => expect(approval).toHaveTextContent('Pending review'));
    expect(fake.requests.filter((request) => request.key.includes('/submit'))).toEqual([
      { key: `POST /approvals/weeks/${first}/submit`, body: null },
    ]);
    expect(within(approval).queryByRole('button', { name: /Submit week/ })).toBeNull();
    expect(
      within(grid()).getAllByRole('button', { name: /^Enter time for/ }).length,
    ).toBeGreaterThan(0);
    expect(within(grid()).getByRole('row', { name: /^Design/ })).toHaveTextContent('1.0');
  });

  it.each([
    {
      name: 'a rejected week offers re-submitting and shows the note',
      approval: { status: 'rejected', note: 'Split the design hours' },
      text: 'Rejected — Split the design hours',
      button: 'Re-submit week',
      editable: true,
    },
    {
      name: 'an approved week cannot be submitted or edited',
      approval: { status: 'approved', note: 'Thanks' },
      text: 'Approved — Thanks',
      button: null,
      editable: false,
    },
  ])('$name', async ({ approval, text, button, editable }) => {
    storeSession();
    service({
      entries: [entry('a')],
      approvals: [
        { id: 'old', userId: me, weekStart: addDays(first, -7), status: 'pending', note: null },
        { id: 'ap', userId: me, weekStart: `${first}T00:00:00Z`, ...approval },
      ],
    });
    await renderWeek();
    const region = screen.getByRole('region', { name: 'Approval' });
    await waitFor(() => expect(region).toHaveTextContent(text));
    if (button) expect(within(region).getByRole('button', { name: button })).toBeEnabled();
    else expect(within(region).queryByRole('button')).toBeNull();
    expect(within(grid()).queryAllByRole('button', { name: /^Enter time for/ }).length > 0).toBe(
      editable,
    );
  });

  it('blocks submitting while a timer of the week runs, until it is stopped from the dialog', async () => {
    storeSession();
    const running = entry('run', {
      isRunning: true,
      timerStartedAt: new Date(Date.now() - 600_000).toISOString(),
    });
    const fake = service({ entries: [running], current: running });
    await renderWeek();
    const region = screen.getByRole('region', { name: 'Approval' });
    expect(within(region).getByRole('button', { name: 'Submit week' })).toBeDisabled();
    expect(region).toHaveTextContent('Not submitted — Stop the running timer before submitting.');

    await userEvent.click(within(region).getByRole('button', { name: 'Stop the running timer' }));
    const dialog = screen.getByRole('dialog', { name: 'Running timer' });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Stop timer' }));

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() =>
      expect(within(region).getByRole('button', { name: 'Submit week' })).toBeEnabled(),
    );
    expect(fake.sent('POST /time-entries/timer/stop')).toHaveLength(1);
  });

  it('moves by a week and back to this week', async () => {
    storeSession();
    const fake = service();
    await renderWeek();
    await userEvent.click(screen.getByRole('button', { name: 'Previous week' }));
    const previous = addDays(first, -7);
    await waitFor(() =>
      expect(screen.getByRole('heading', { level: 2, name: / – / })).toHaveTextContent(
        formatDayLabel(previous),
      ),
    );
    await waitFor(() =>
      expect(
        fake.calls.some((call) => call.url.includes(`from=${previous}&to=${addDays(previous, 6)}`)),
      ).toBe(true),
    );
    await userEvent.click(screen.getByRole('button', { name: 'This week' }));
    expect(screen.getByRole('heading', { level: 2, name: / – / })).toHaveTextContent(
      formatDayLabel(first),
    );
    expect(screen.queryByRole('button', { name: 'This week' })).toBeNull();
  });

  it('says so when neither the settings nor the session know the week start', async () => {
    storeSession('token-1', { ...SESSION_ORG, weekStartDay: undefined });
    service({ settings: null });
    renderAt('/week', <WeekPage />);
    expect(
      await screen.findByText(
        "Couldn't load your workspace week settings. Refresh the page to try again.",
      ),
    ).toBeInTheDocument();
  });

  it('shows the view’s empty state, switches views, collapses, searches and drills down', async () => {
    storeSession();
    service();
    await renderWeek('active', 'No active activities');
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole('button', { name: 'All' }));
    expect(screen.getByRole('button', { name: 'All' })).toHaveAttribute('aria-pressed', 'true');
    expect(localStorage.getItem('hl_week_activity_view')).toBe('all');
    await user.click(screen.getByRole('button', { name: 'Collapse project Website' }));
    expect(within(grid()).queryByRole('row', { name: /^Design/ })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Expand project Website' }));

    await user.type(
      screen.getByRole('searchbox', { name: 'Search projects, phases, activities…' }),
      'buil',
    );
    expect(within(grid()).getByRole('row', { name: /^Build/ })).toBeInTheDocument();
    expect(within(grid()).queryByRole('row', { name: /^Design/ })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'All phases →' }));
    expect(screen.getByText(/^Showing: Website \(all phases\)/)).toBeInTheDocument();
    expect(within(grid()).getByRole('row', { name: /^Design/ })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Back to search results' }));
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(within(grid()).getByRole('row', { name: /^Design/ })).toBeInTheDocument();
  });

  it('adds an activity row from the inline form and logs time on it', async () => {
    storeSession();
    const fake = service({ entries: [entry('a')] });
    await renderWeek('active');
    const user = userEvent.setup({ delay: null });
    // The active view keeps only rows with recent time: Build is assigned but not shown.
    expect(within(grid()).queryByRole('row', { name: /^Build/ })).toBeNull();

    await user.click(screen.getByRole('button', { name: '+ Add activity row' }));
    const form = screen.getByRole('group', { name: 'Add activity row to Website' });
    const activity = within(form).getByRole('combobox', { name: 'Activity' });
    // Design already has a row in that phase group, so it is not offered again.
    expect(
      within(activity)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['Select an activity', 'Build', 'Review']);
    await user.selectOptions(activity, 'Build');
    await user.click(within(form).getByRole('button', { name: 'Add row' }));
    expect(screen.queryByRole('group', { name: 'Add activity row to Website' })).toBeNull();

    await typeInto('Build', '1.25');
    await settled();
    expect(fake.sent('POST /time-entries')).toEqual([
      expect.objectContaining({ task_id: 't-build', hours_seconds: 4500 }),
    ]);
    expect(cell('Build')).toHaveTextContent('1.25');
    expect(totalRow()).toHaveTextContent(/2\.25$/);
  });

  it('moves between cells with the arrow keys and edits one without the mouse', async () => {
    storeSession();
    const fake = service();
    await renderWeek();
    const user = userEvent.setup({ delay: null });
    cell('Build').focus();
    await user.keyboard('{ArrowDown}');
    expect(cell('Design')).toHaveFocus();
    const index = dates.indexOf(today);
    const side = index < 6 ? 1 : -1;
    await user.keyboard(side === 1 ? '{ArrowRight}' : '{ArrowLeft}');
    const neighbour = formatDayLabel(dates[index + side]!);
    expect(
      screen.getByRole('button', { name: `Enter time for Design on ${neighbour}, no time` }),
    ).toHaveFocus();
    await user.keyboard(side === 1 ? '{ArrowLeft}' : '{ArrowRight}');

    await user.keyboard('{Enter}');
    expect(screen.getByRole('textbox', { name: `Enter time for Design on ${day}` })).toHaveFocus();
    await user.keyboard('1{Enter}');
    await settled();
    expect(fake.sent('POST /time-entries')).toEqual([
      expect.objectContaining({ task_id: 't-design', hours_seconds: 3600 }),
    ]);
    expect(cell('Design')).toHaveFocus();
    expect(screen.getByText(`Saved Design on ${day}`)).toBeInTheDocument();
  });

  it('starts a timer from the add-row form, and says so when the start fails', async () => {
    storeSession();
    let refusals = 1;
    const fake = service({
      entries: [entry('a')],
      overrides: {
        'POST /time-entries/timer/start': () =>
          refusals-- > 0 ? json({ error: 'Bad Gateway' }, 502) : undefined,
      },
    });
    await renderWeek('active');
    const user = userEvent.setup({ delay: null });
    const openForm = async (activity: string) => {
      await user.click(screen.getByRole('button', { name: '+ Add activity row' }));
      const form = screen.getByRole('group', { name: 'Add activity row to Website' });
      await user.selectOptions(within(form).getByRole('combobox', { name: 'Activity' }), activity);
      return within(form).getByRole('button', { name: 'Start Timer' });
    };

    await user.click(await openForm('Build'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Bad Gateway');
    await user.click(screen.getByRole('button', { name: 'Start Timer' }));
    await waitFor(() =>
      expect(screen.queryByRole('group', { name: 'Add activity row to Website' })).toBeNull(),
    );
    expect(fake.sent('POST /time-entries/timer/start').at(-1)).toEqual({
      project_id: 'p-web',
      task_id: 't-build',
      phase_id: null,
      spent_date: today,
      notes: null,
    });
    // The running timer's row now shows, and no second timer can be started.
    await waitFor(() => expect(cell('Build')).toBeInTheDocument());
    const again = await openForm('Review');
    expect(again).toBeDisabled();
    expect(again).toHaveAttribute('title', 'A timer is already running');
  });

  it('adds a row from a recent combination chip, by click or by its digit', async () => {
    storeSession();
    service({
      entries: [entry('a')],
      recents: [
        {
          projectId: 'p-web',
          projectName: 'Website',
          phaseId: null,
          phaseName: null,
          taskId: 't-build',
          taskName: 'Build',
          billable: true,
        },
      ],
    });
    await renderWeek('active');
    const chips = await screen.findByRole('group', { name: 'Quick add' });
    expect(within(chips).getByRole('button', { name: /Website · Build/ })).toBeInTheDocument();
    expect(within(grid()).queryByRole('row', { name: /^Build/ })).toBeNull();
    await userEvent.keyboard('1');
    expect(within(grid()).getByRole('row', { name: /^Build/ })).toBeInTheDocument();
    // Pressing it again adds no second row.
    await userEvent.click(within(chips).getByRole('button', { name: /Website · Build/ }));
    expect(within(grid()).getAllByRole('row', { name: /^Build/ })).toHaveLength(1);
  });

  it.each([
    {
      answer: () =>
        json(
          { code: 'TIMER_RUNNING', message: 'Stop the running timer before submitting this week.' },
          409,
        ),
      shown: 'Stop the running timer before submitting this week.',
    },
    { answer: noAnswer, shown: 'Failed to submit week' },
  ])('shows a refused submission under the banner: $shown', async ({ answer, shown }) => {
    storeSession();
    service({ overrides: { [`POST /approvals/weeks/${first}/submit`]: answer } });
    await renderWeek();
    const region = screen.getByRole('region', { name: 'Approval' });
    await userEvent.click(within(region).getByRole('button', { name: 'Submit week' }));
    expect(await within(region).findByRole('alert')).toHaveTextContent(shown);
    expect(region).toHaveTextContent('Not submitted');
    expect(within(region).getByRole('button', { name: 'Submit week' })).toBeEnabled();
  });

  it('keeps the running-timer dialog open with the reason when the stop fails', async () => {
    storeSession();
    const running = entry('run', {
      isRunning: true,
      timerStartedAt: new Date(Date.now() - 60_000).toISOString(),
    });
    service({
      entries: [running],
      current: running,
      overrides: { 'POST /time-entries/timer/stop': noAnswer },
    });
    await renderWeek();
    const region = screen.getByRole('region', { name: 'Approval' });
    await userEvent.click(within(region).getByRole('button', { name: 'Stop the running timer' }));
    const dialog = screen.getByRole('dialog', { name: 'Running timer' });
    await userEvent.click(within(dialog).getByRole('button', { name: 'Stop timer' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Failed to stop timer');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(region).getByRole('button', { name: 'Submit week' })).toBeDisabled();
  });
});
