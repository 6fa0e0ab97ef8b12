import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addDays, localDate } from '../../../lib/format/dates';
import { installEmittingBridge } from '../../../test/bridge';
import { json, mockService, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import type { Favourite, TimeEntry } from '../../time/api/timeEntries';
import { TrackCompactPage } from './TrackCompactPage';
import { favouriteRecord } from '../../../test/records';
import { POLL_MS } from '../hooks/useCompanionData';

const today = localDate(new Date());

function favourite(id: string, overrides: Partial<Favourite> = {}): Favourite {
  return favouriteRecord({
    id,
    projectId: 'p-web',
    taskId: `t-${id}`,
    taskName: `Task ${id}`,
    ...overrides,
  });
}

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

const running = () =>
  entry('run', {
    isRunning: true,
    timerStartedAt: new Date(Date.now() - 65_000).toISOString(),
    notes: 'Homepage',
    hoursSeconds: 0,
  });

interface Setup {
  entries?: TimeEntry[];
  favourites?: Favourite[];
  routes?: Record<string, unknown>;
}

function setup({ entries = [], favourites = [favourite('a')], routes = {} }: Setup = {}) {
  storeSession();
  const service = mockService({
    'GET /time-entries': entries,
    'GET /time-entries/timer/current': entries.find((item) => item.isRunning) ?? null,
    'GET /projects': [
      { id: 'p-web', name: 'Website', type: 'tm', billBy: 'tasks' },
      { id: 'p-ops', name: 'Operations', type: 'tm', billBy: 'tasks' },
    ],
    'GET /tasks': [
      { id: 't-design', name: 'Design', phaseIds: [] },
      { id: 't-a', name: 'Task a', phaseIds: [] },
    ],
    'GET /phases': [],
    'GET /task-assignments': [],
    'GET /approvals': [],
    'GET /work-items': [],
    'GET /favourites': favourites,
    'GET /smartsheet/my-work-report/items': { configured: false, reportName: null, items: [] },
    'POST /time-entries/timer/stop': { ...running(), isRunning: false, hoursSeconds: 200 },
    'POST /time-entries/timer/start': running(),
    'POST /time-entries': entry('new'),
    ...routes,
  });
  return service;
}

function bodiesOf(calls: { url: string; init: RequestInit }[], method: string, path: string) {
  return calls
    .filter(
      (call) =>
        (call.init.method ?? 'GET') === method && new URL(call.url).pathname === `/api${path}`,
    )
    .map((call) => JSON.parse(String(call.init.body ?? 'null')) as Record<string, unknown>);
}

async function renderPage() {
  renderAt('/track?compact=1', <TrackCompactPage />);
  await screen.findByRole('heading', { name: 'Favourites' });
}

describe('desktop companion', () => {
  let shell: ReturnType<typeof installEmittingBridge>;
  beforeEach(() => {
    shell = installEmittingBridge();
  });

  const commands = (name: string) =>
    (
      shell.bridge.invoke as unknown as { mock: { calls: [string, Record<string, unknown>?][] } }
    ).mock.calls
      .filter(([command]) => command === name)
      .map(([, args]) => args);

  it('mirrors the running timer and the displayed favourites to the tray', async () => {
    setup({
      entries: [running()],
      favourites: [
        favourite('a', { label: 'Client work', defaultDurationSeconds: 5400 }),
        favourite('b', { unavailableReason: 'Project archived' }),
      ],
    });
    await renderPage();
    await waitFor(() =>
      expect(commands('timer_set_recording')).toContainEqual({
        recording: true,
        label: 'Website · Design',
      }),
    );
    expect(commands('timer_set_recents').at(-1)).toEqual({
      items: [{ id: 'a', label: 'Client work — Website · Task a — Time: 1h 30m' }],
    });
    expect(screen.getByRole('button', { name: 'Stop timer' })).toHaveFocus();
    expect(screen.getByRole('button', { name: 'Unavailable' })).toHaveAttribute(
      'title',
      'Project archived',
    );
  });

  it('runs tray events against the latest favourites and timer', async () => {
    const { calls } = setup({
      favourites: [favourite('a', { defaultDurationSeconds: 600 }), favourite('b')],
    });
    await renderPage();
    await waitFor(() => expect(shell.listeners('tray-resume-recent')).toBe(1));

    act(() => shell.emit('tray-toggle-timer', null));
    act(() => shell.emit('tray-resume-recent', 'not-displayed'));
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/stop')).toEqual([]);
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')).toEqual([]);

    act(() => shell.emit('tray-resume-recent', 'b'));
    await waitFor(() =>
      expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')).toHaveLength(1),
    );
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')[0]).toEqual({
      project_id: 'p-web',
      task_id: 't-b',
      phase_id: null,
      spent_date: today,
      notes: null,
      billable: true,
    });
    await waitFor(() =>
      expect(screen.getAllByRole('button', { name: /Start favourite/ })[0]).toBeEnabled(),
    );

    act(() => shell.emit('tray-resume-latest', null));
    await waitFor(() =>
      expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')).toHaveLength(2),
    );
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')[1]).toMatchObject({
      task_id: 't-a',
      hours_seconds: 600,
    });
  });

  it('shows a started timer in the tray before the reload, and reloads once per action', async () => {
    let started = false;
    let releaseReload: () => void = () => undefined;
    const { calls } = setup({
      routes: {
        'GET /time-entries': () =>
          (started
            ? new Promise<Response>((resolve) => {
                releaseReload = () => resolve(json([running()]));
              })
            : json([])) as unknown as Response,
        'POST /time-entries/timer/start': () => {
          started = true;
          return json(running());
        },
      },
    });
    await renderPage();
    await waitFor(() =>
      expect(commands('timer_set_recording')).toContainEqual({ recording: false, label: null }),
    );
    const entryLoads = () =>
      calls.filter((call) => new URL(call.url).pathname === '/api/time-entries').length;
    const before = entryLoads();

    await userEvent.click(screen.getByRole('button', { name: /Start favourite/ }));
    // The tray hears of the timer while the reload is still waiting for the service.
    await waitFor(() =>
      expect(commands('timer_set_recording').at(-1)).toEqual({
        recording: true,
        label: 'Website · Design',
      }),
    );
    await waitFor(() => expect(entryLoads()).toBe(before + 1));
    act(() => releaseReload());
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(entryLoads()).toBe(before + 1);
    expect(commands('timer_set_recording').at(-1)).toEqual({
      recording: true,
      label: 'Website · Design',
    });
  });

  it('asks about idle time and discards it from the end of the timer', async () => {
    const { calls } = setup({
      entries: [running()],
      routes: { 'PATCH /time-entries/run': entry('run', { hoursSeconds: 0 }) },
    });
    await renderPage();
    await waitFor(() => expect(shell.listeners('idle-detected')).toBe(1));
    act(() => shell.emit('idle-detected', '300'));
    const prompt = await screen.findByText(/You’ve been idle for 05:00\. Keep this time/);
    expect(
      within(prompt.parentElement as HTMLElement).getByRole('button', { name: 'Keep' }),
    ).toHaveFocus();

    await userEvent.click(screen.getByRole('button', { name: 'Discard idle time' }));
    await waitFor(() => expect(screen.queryByText(/You’ve been idle/)).not.toBeInTheDocument());
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/stop')).toEqual([{}]);
    expect(bodiesOf(calls, 'PATCH', '/time-entries/run')).toEqual([{ hours_seconds: 0 }]);
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')).toEqual([
      {
        project_id: 'p-web',
        task_id: 't-design',
        phase_id: null,
        spent_date: today,
        notes: 'Homepage',
        billable: true,
      },
    ]);
  });

  it('keeps the prompt and says why when discarding fails', async () => {
    setup({
      entries: [running()],
      routes: {
        'POST /time-entries/timer/stop': () =>
          json({ error: 'conflict', message: 'No timer is running', code: 'NO_TIMER' }, 409),
      },
    });
    await renderPage();
    await waitFor(() => expect(shell.listeners('idle-detected')).toBe(1));
    // The period runs to the answer; a stopped clock keeps a slow click out of it.
    vi.useFakeTimers({ toFake: ['Date'], now: Date.now() });
    try {
      act(() => shell.emit('idle-detected', 90));
      await userEvent.click(await screen.findByRole('button', { name: 'Discard idle time' }));
      expect(await screen.findByText('No timer is running')).toBeInTheDocument();
      expect(screen.getByText(/You’ve been idle for 01:30/)).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('ignores idle events while idle detection is off', async () => {
    localStorage.setItem('hl_companion_idle_minutes', '0');
    setup({ entries: [running()] });
    await renderPage();
    await waitFor(() => expect(shell.listeners('idle-detected')).toBe(1));
    act(() => shell.emit('idle-detected', 300));
    expect(screen.queryByText(/You’ve been idle/)).not.toBeInTheDocument();
  });

  it('shows and mirrors a timer still running from an earlier day', async () => {
    const overnight = entry('night', {
      spentDate: addDays(today, -1),
      isRunning: true,
      timerStartedAt: new Date(Date.now() - 14 * 3600_000).toISOString(),
      notes: 'Release',
    });
    setup({
      entries: [entry('e1')],
      routes: { 'GET /time-entries/timer/current': overnight },
    });
    await renderPage();
    expect(screen.getByText('Recording')).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Running timer' })).toHaveTextContent('Release');
    await waitFor(() => expect(commands('timer_set_recording')).toHaveLength(1));
    expect(commands('timer_set_recording')).toEqual([
      { recording: true, label: 'Website · Design' },
    ]);
    // The review of today lists only today's entry.
    expect(screen.getByText('1:00 logged')).toBeInTheDocument();
  });

  it('runs one tray action at a time, ignoring a second one that arrives meanwhile', async () => {
    let answerStart: () => void = () => undefined;
    // What the service holds, so reloads agree with the answers.
    let timer: TimeEntry | null = null;
    const { calls } = setup({
      favourites: [favourite('a'), favourite('b')],
      routes: {
        'GET /time-entries/timer/current': () => json(timer),
        'POST /time-entries/timer/start': () =>
          new Promise<Response>((resolve) => {
            answerStart = () => {
              timer = running();
              resolve(json(timer));
            };
          }) as unknown as Response,
        'POST /time-entries/timer/stop': () => {
          const stopped = { ...(timer as TimeEntry), isRunning: false };
          timer = null;
          return json(stopped);
        },
      },
    });
    await renderPage();
    await waitFor(() => expect(shell.listeners('tray-resume-recent')).toBe(1));

    act(() => {
      shell.emit('tray-resume-latest', null);
      shell.emit('tray-resume-recent', 'b');
    });
    await waitFor(() =>
      expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')).toHaveLength(1),
    );
    act(() => answerStart());
    await waitFor(() => expect(screen.getByRole('button', { name: 'Stop timer' })).toBeEnabled());

    act(() => {
      shell.emit('tray-toggle-timer', null);
      shell.emit('tray-toggle-timer', null);
    });
    await waitFor(() =>
      expect(bodiesOf(calls, 'POST', '/time-entries/timer/stop')).toHaveLength(1),
    );
    await waitFor(() => expect(screen.getByText('No timer running')).toBeInTheDocument());
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')).toHaveLength(1);
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/stop')).toHaveLength(1);
  });

  describe('with the clock under test control', () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['Date'], now: Date.now() });
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    it('counts the idle period until the answer and discards all of it', async () => {
      const started = Date.now() - 3 * 3600_000;
      const timer = () =>
        entry('run', { isRunning: true, timerStartedAt: new Date(started).toISOString() });
      const { calls } = setup({
        entries: [timer()],
        routes: {
          // Stopped two hours after the idle event: five hours in all.
          'POST /time-entries/timer/stop': () =>
            json({ ...timer(), isRunning: false, hoursSeconds: 5 * 3600 }),
          'PATCH /time-entries/run': entry('run'),
        },
      });
      await renderPage();
      await waitFor(() => expect(shell.listeners('idle-detected')).toBe(1));
      act(() => shell.emit('idle-detected', 300));
      expect(await screen.findByText(/You’ve been idle for 05:00\./)).toBeInTheDocument();

      // The person comes back two hours later and answers.
      vi.setSystemTime(Date.now() + 2 * 3600_000);
      expect(
        await screen.findByText(/You’ve been idle for 125:00\./, {}, { timeout: 3000 }),
      ).toBeInTheDocument();
      await userEvent.click(screen.getByRole('button', { name: 'Discard idle time' }));
      await waitFor(() => expect(screen.queryByText(/You’ve been idle/)).not.toBeInTheDocument());
      // Five hours less the 7,500 idle seconds from the last input to the answer.
      expect(bodiesOf(calls, 'PATCH', '/time-entries/run')).toEqual([
        { hours_seconds: 5 * 3600 - 7500 },
      ]);
      expect(bodiesOf(calls, 'POST', '/time-entries/timer/start')).toHaveLength(1);
    });

    it('takes the idle period off the last dates of a run that crossed midnight', async () => {
      const timer = entry('run', { isRunning: true });
      const { calls } = setup({
        entries: [timer],
        routes: {
          // The service shared the run out: two hours before midnight, then one hour.
          'POST /time-entries/timer/stop': () =>
            json({
              ...timer,
              isRunning: false,
              hoursSeconds: 7200,
              continuations: [entry('next', { hoursSeconds: 3600 })],
            }),
          'PATCH /time-entries/run': entry('run'),
          'PATCH /time-entries/next': entry('next'),
        },
      });
      await renderPage();
      await waitFor(() => expect(shell.listeners('idle-detected')).toBe(1));
      act(() => shell.emit('idle-detected', 5400));
      expect(await screen.findByText(/You’ve been idle for 90:00\./)).toBeInTheDocument();
      await userEvent.click(screen.getByRole('button', { name: 'Discard idle time' }));
      await waitFor(() => expect(screen.queryByText(/You’ve been idle/)).not.toBeInTheDocument());
      // An hour and a half idle: all of the hour after midnight and half an hour before it.
      expect(bodiesOf(calls, 'PATCH', '/time-entries/next')).toEqual([{ hours_seconds: 0 }]);
      expect(bodiesOf(calls, 'PATCH', '/time-entries/run')).toEqual([{ hours_seconds: 5400 }]);
    });

    it('reads elapsed time from the clock after the machine slept', async () => {
      const { calls } = setup({
        entries: [running()],
        routes: { 'PATCH /time-entries/run': running() },
      });
      await renderPage();
      vi.setSystemTime(Date.now() + 2 * 3600_000);
      await userEvent.click(screen.getByRole('button', { name: 'Adjust elapsed time' }));
      // Two hours and 65 seconds round to 2:01.
      expect(screen.getByRole('textbox', { name: 'Elapsed' })).toHaveValue('2:01');
      await userEvent.click(screen.getByRole('button', { name: 'Save' }));
      await waitFor(() =>
        expect(bodiesOf(calls, 'PATCH', '/time-entries/run')).toEqual([
          { hours_seconds: 7260, notes: 'Homepage' },
        ]),
      );
    });
  });

  it.each([
    ['the stop', 'POST /time-entries/timer/stop', { stop: 2, correct: 1, restart: 1 }],
    ['the correction', 'PATCH /time-entries/run', { stop: 1, correct: 2, restart: 1 }],
    ['the restart', 'POST /time-entries/timer/start', { stop: 1, correct: 1, restart: 2 }],
  ])(
    'keeps the idle prompt when %s fails, and a retry does only what is left',
    async (_step, failing, expected) => {
      const answers: Record<string, unknown> = {
        'POST /time-entries/timer/stop': { ...running(), isRunning: false, hoursSeconds: 600 },
        'PATCH /time-entries/run': entry('run', { hoursSeconds: 300 }),
        'POST /time-entries/timer/start': entry('next', {
          isRunning: true,
          timerStartedAt: new Date().toISOString(),
        }),
      };
      let failed = false;
      const routes = Object.fromEntries(
        Object.entries(answers).map(([route, answer]) => [
          route,
          () => {
            if (route === failing && !failed) {
              failed = true;
              return json({ error: 'internal_error', message: 'Service hiccup' }, 500);
            }
            return json(answer);
          },
        ]),
      );
      const { calls } = setup({ entries: [running()], routes });
      await renderPage();
      await waitFor(() => expect(shell.listeners('idle-detected')).toBe(1));
      act(() => shell.emit('idle-detected', 300));
      await userEvent.click(await screen.findByRole('button', { name: 'Discard idle time' }));

      expect(await screen.findByText('Service hiccup')).toBeInTheDocument();
      expect(screen.getByText(/You’ve been idle for 05:0\d\./)).toBeInTheDocument();
      await userEvent.click(screen.getByRole('button', { name: 'Discard idle time' }));
      await waitFor(() => expect(screen.queryByText(/You’ve been idle/)).not.toBeInTheDocument());
      expect(screen.queryByText('Service hiccup')).not.toBeInTheDocument();

      const corrections = bodiesOf(calls, 'PATCH', '/time-entries/run');
      expect({
        stop: bodiesOf(calls, 'POST', '/time-entries/timer/stop').length,
        correct: corrections.length,
        restart: bodiesOf(calls, 'POST', '/time-entries/timer/start').length,
      }).toEqual(expected);
      // Every try cuts the same period: from the last input to the first answer.
      expect(new Set(corrections.map((body) => JSON.stringify(body))).size).toBe(1);
      expect(corrections[0]?.hours_seconds).toBeLessThanOrEqual(300);
      expect(corrections[0]?.hours_seconds).toBeGreaterThanOrEqual(290);
    },
  );
});

describe('companion in a browser', () => {
  it('lets a person choose up to three displayed favourites', async () => {
    setup({ favourites: ['a', 'b', 'c', 'd'].map((id) => favourite(id, { label: `Fav ${id}` })) });
    await renderPage();
    expect(screen.getAllByRole('button', { name: /^Start favourite/ })).toHaveLength(3);

    await userEvent.click(screen.getByRole('button', { name: 'Manage favourites' }));
    const dialog = screen.getByRole('dialog', { name: 'Displayed favourites' });
    const boxes = within(dialog).getAllByRole('checkbox');
    expect(boxes.map((box) => (box as HTMLInputElement).checked)).toEqual([
      true,
      true,
      true,
      false,
    ]);
    expect(boxes[3]).toBeDisabled();

    await userEvent.click(boxes[0] as HTMLElement);
    expect(boxes[3]).toBeEnabled();
    await userEvent.click(boxes[3] as HTMLElement);
    expect(JSON.parse(localStorage.getItem('hl_companion_displayed_favourites') ?? '')).toEqual([
      'b',
      'c',
      'd',
    ]);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Done' }));
    expect(screen.getByRole('button', { name: 'Start favourite: Fav d' })).toBeInTheDocument();
    expect(
      screen.queryByRole('button', { name: 'Start favourite: Fav a' }),
    ).not.toBeInTheDocument();
  });

  it('validates the entry form in order and creates the entry', async () => {
    const { calls } = setup();
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: 'Add time' }));
    const form = screen.getByRole('form', { name: 'Add time' });
    const enter = within(form).getByRole('button', { name: 'Enter time' });

    await userEvent.click(enter);
    expect(within(form).getByRole('alert')).toHaveTextContent('Select a project');

    await userEvent.click(within(form).getByRole('combobox', { name: 'Project' }));
    await userEvent.keyboard('web{Enter}');
    await userEvent.click(enter);
    expect(within(form).getByRole('alert')).toHaveTextContent('Select an activity');
    expect(within(form).getByText('No activities assigned — showing all.')).toBeInTheDocument();

    await userEvent.selectOptions(
      within(form).getByRole('combobox', { name: 'Activity' }),
      'Design',
    );
    await userEvent.click(enter);
    expect(within(form).getByRole('alert')).toHaveTextContent('Enter hours as 5, 5:30, or 5.5');

    await userEvent.type(within(form).getByRole('textbox', { name: 'Duration minutes' }), '90');
    await userEvent.type(within(form).getByRole('textbox', { name: 'Notes' }), '  Homepage  ');
    await userEvent.click(enter);
    await waitFor(() =>
      expect(screen.queryByRole('form', { name: 'Add time' })).not.toBeInTheDocument(),
    );
    expect(bodiesOf(calls, 'POST', '/time-entries')).toEqual([
      expect.objectContaining({
        project_id: 'p-web',
        task_id: 't-design',
        phase_id: null,
        work_item_id: null,
        spent_date: today,
        // Minutes above 59 read as 59.
        hours_seconds: 59 * 60,
        notes: 'Homepage',
      }),
    ]);
  });

  it('sends one idempotency key per submission, kept across retries of the same input', async () => {
    const lost = [true, true, false, false];
    const { calls } = setup({
      routes: {
        'POST /time-entries': () => {
          if (lost.shift()) throw new TypeError('Failed to fetch');
          return json(entry('new'));
        },
      },
    });
    await renderPage();
    // Two whole form fills: typed without pauses between keys.
    const user = userEvent.setup({ delay: null });
    const openForm = async (notes: string) => {
      await user.click(screen.getByRole('button', { name: 'Add time' }));
      const form = screen.getByRole('form', { name: 'Add time' });
      await user.click(within(form).getByRole('combobox', { name: 'Project' }));
      await user.keyboard('web{Enter}');
      await user.selectOptions(within(form).getByRole('combobox', { name: 'Activity' }), 'Design');
      await user.type(within(form).getByRole('textbox', { name: 'Duration minutes' }), '30');
      await user.type(within(form).getByRole('textbox', { name: 'Notes' }), notes);
      return form;
    };
    const keys = () => bodiesOf(calls, 'POST', '/time-entries').map((body) => body.idempotency_key);

    let form = await openForm('A');
    const enter = () => within(form).getByRole('button', { name: 'Enter time' });
    const submitAndFail = async () => {
      await user.click(enter());
      await waitFor(() => expect(enter()).toBeEnabled());
      expect(within(form).getByText('Failed to fetch')).toBeInTheDocument();
    };
    await submitAndFail();
    // The input changes: a new submission.
    await user.type(within(form).getByRole('textbox', { name: 'Notes' }), 'b');
    await submitAndFail();
    // The same input again after a lost answer: the same submission.
    await user.click(enter());
    await waitFor(() =>
      expect(screen.queryByRole('form', { name: 'Add time' })).not.toBeInTheDocument(),
    );
    form = await openForm('Ab');
    await user.click(enter());
    await waitFor(() => expect(keys()).toHaveLength(4));

    const [first, second, retry, next] = keys();
    expect(new Set([first, second, next]).size).toBe(3);
    expect(retry).toBe(second);
  });

  it('navigates the review range', async () => {
    setup();
    await renderPage();
    expect(screen.getByRole('button', { name: 'Next day' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Today' })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Previous day' }));
    expect(screen.getByRole('button', { name: 'Next day' })).toBeEnabled();
    await userEvent.click(screen.getByRole('button', { name: 'Today' }));
    expect(screen.getByText(/^Today · /)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'This week' }));
    expect(screen.getByText(/^This week · /)).toBeInTheDocument();
  });

  it('edits and deletes an entry inline, and shows lock messages', async () => {
    const { calls } = setup({
      entries: [
        entry('e1', { hoursSeconds: 5400 }),
        entry('e2', { invoiceId: 'inv', notes: 'Billed' }),
      ],
      routes: {
        'PATCH /time-entries/e1': () =>
          json({ error: 'locked', message: 'raw', code: 'APPROVAL_LOCKED' }, 409),
        'DELETE /time-entries/e1': () => new Response(null, { status: 204 }),
      },
    });
    await renderPage();
    expect(screen.getByText('2:30 logged')).toBeInTheDocument();
    expect(
      screen.getByText('This entry is on an invoice and can no longer be changed.'),
    ).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Edit entry: Billed' })).not.toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: 'Edit entry: Notes e1' }));
    const editor = screen.getByRole('group', { name: 'Edit entry' });
    expect(within(editor).getByRole('textbox', { name: 'Duration hours' })).toHaveValue('1');
    expect(within(editor).getByRole('textbox', { name: 'Duration minutes' })).toHaveValue('30');
    const notes = within(editor).getByRole('textbox', { name: 'Notes' });
    await userEvent.clear(notes);
    await userEvent.type(notes, '{Enter}');
    expect(
      await screen.findByText('This week has been approved and can no longer be changed.'),
    ).toBeInTheDocument();
    expect(bodiesOf(calls, 'PATCH', '/time-entries/e1')).toEqual([
      { hours_seconds: 5400, notes: null, spent_date: today },
    ]);

    await userEvent.click(within(editor).getByRole('button', { name: 'Delete' }));
    const confirm = screen.getByRole('dialog', { name: 'Delete this time entry?' });
    expect(confirm).toHaveTextContent("This permanently removes Website's entry.");
    await userEvent.click(within(confirm).getByRole('button', { name: 'Delete entry' }));
    await waitFor(() => expect(bodiesOf(calls, 'DELETE', '/time-entries/e1')).toHaveLength(1));
  });

  it('adjusts the elapsed time of the running timer and refuses a duration it cannot read', async () => {
    const { calls } = setup({
      entries: [running()],
      routes: { 'PATCH /time-entries/run': running() },
    });
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: 'Adjust elapsed time' }));
    const elapsed = screen.getByRole('textbox', { name: 'Elapsed' });
    // 65 seconds round to one minute.
    expect(elapsed).toHaveValue('0:01');
    expect(screen.getByRole('textbox', { name: 'Notes' })).toHaveValue('Homepage');

    await userEvent.clear(elapsed);
    await userEvent.type(elapsed, '1:75{Enter}');
    expect(screen.getByRole('alert')).toHaveTextContent('Enter hours as 5, 5:30, or 5.5');
    expect(bodiesOf(calls, 'PATCH', '/time-entries/run')).toEqual([]);

    await userEvent.clear(elapsed);
    await userEvent.type(elapsed, '1.5');
    await userEvent.clear(screen.getByRole('textbox', { name: 'Notes' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(bodiesOf(calls, 'PATCH', '/time-entries/run')).toEqual([
        { hours_seconds: 5400, notes: null },
      ]),
    );
    expect(screen.queryByRole('textbox', { name: 'Elapsed' })).not.toBeInTheDocument();
  });

  it('keeps the page when the service cannot be reached mid-action', async () => {
    setup({
      favourites: [favourite('a')],
      routes: {
        'POST /time-entries/timer/start': () => {
          throw new TypeError('Failed to fetch');
        },
      },
    });
    await renderPage();
    await userEvent.click(screen.getByRole('button', { name: 'Start favourite: Website' }));
    expect(await screen.findByText('Failed to fetch')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Start favourite: Website' })).toBeEnabled();
    expect(screen.getByText('No timer running')).toBeInTheDocument();
  });

  it('replays a queued stop with the key it got when queued, and retries it after a fault', async () => {
    localStorage.setItem(
      'hl_native_outbox_queue',
      JSON.stringify([
        { id: 'op-stop', kind: 'timer_stop', payload: {}, createdAt: 'x', attempts: 0 },
      ]),
    );
    let fault = true;
    const { calls } = setup({
      routes: {
        'POST /time-entries/timer/stop': () => {
          if (!fault) return json({ ...running(), isRunning: false });
          fault = false;
          return json({ error: 'internal_error', message: 'Internal error' }, 500);
        },
      },
    });
    await renderPage();
    await waitFor(() =>
      expect(bodiesOf(calls, 'POST', '/time-entries/timer/stop')).toHaveLength(1),
    );
    // The first try has ended once the pill no longer says it is syncing.
    expect(await screen.findByText('Offline — 1 change queued')).toBeInTheDocument();
    act(() => {
      window.dispatchEvent(new Event('online'));
    });
    expect(await screen.findByText('Synced')).toBeInTheDocument();
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/stop')).toEqual([
      { idempotency_key: 'op-stop' },
      { idempotency_key: 'op-stop' },
    ]);
  });

  it.each([
    {
      what: 'names the entry that was running when it was queued',
      payload: { entry_id: 'e-queued' },
      answer: () => json({ ...running(), isRunning: false }),
      body: { idempotency_key: 'op-stop', entry_id: 'e-queued' },
    },
    {
      what: 'counts a stop that finds no timer running as done',
      payload: {},
      answer: () => json({ error: 'no_running_timer', message: 'No timer is running.' }, 404),
      body: { idempotency_key: 'op-stop' },
    },
  ])('a replayed stop $what', async ({ payload, answer, body }) => {
    localStorage.setItem(
      'hl_native_outbox_queue',
      JSON.stringify([{ id: 'op-stop', kind: 'timer_stop', payload, createdAt: 'x', attempts: 0 }]),
    );
    const { calls } = setup({ routes: { 'POST /time-entries/timer/stop': answer } });
    await renderPage();
    expect(await screen.findByText('Synced')).toBeInTheDocument();
    expect(bodiesOf(calls, 'POST', '/time-entries/timer/stop')).toEqual([body]);
    expect(JSON.parse(localStorage.getItem('hl_native_outbox_queue') ?? 'null')).toEqual([]);
  });

  it('replays the outbox on mount and reports rejected changes', async () => {
    localStorage.setItem(
      'hl_native_outbox_queue',
      JSON.stringify([
        { id: 'op-1', kind: 'log_entry', payload: { row: '1' }, createdAt: 'x', attempts: 0 },
      ]),
    );
    const { calls } = setup({
      routes: {
        'POST /track/log': () =>
          json({ error: 'locked', message: 'Period is locked', code: 'PERIOD_LOCKED' }, 409),
      },
    });
    await renderPage();
    expect(await screen.findByText("1 change couldn't sync: Period is locked")).toBeInTheDocument();
    expect(bodiesOf(calls, 'POST', '/track/log')).toEqual([{ row: '1', idempotency_key: 'op-1' }]);
    await userEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.getByText('Synced')).toBeInTheDocument();
  });
});

describe('the ten-second refresh', () => {
  const setVisibility = (state: DocumentVisibilityState) =>
    Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });

  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
  });
  afterEach(() => {
    vi.useRealTimers();
    setVisibility('visible');
  });

  it.each([
    ['visible', 1],
    ['hidden', 0],
  ] as const)('reloads the entries while the page is %s (%i reload)', async (state, reloads) => {
    let entries: TimeEntry[] = [];
    const { calls } = setup({ routes: { 'GET /time-entries': () => json(entries) } });
    await renderPage();
    const loads = () =>
      calls.filter((call) => new URL(call.url).pathname === '/api/time-entries/timer/current')
        .length;
    const before = loads();
    entries = [entry('later')];
    setVisibility(state);
    await act(() => vi.advanceTimersByTimeAsync(POLL_MS));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(loads()).toBe(before + reloads);
    if (reloads) expect(await screen.findByText('Notes later')).toBeInTheDocument();
    else expect(screen.queryByText('Notes later')).not.toBeInTheDocument();
  });
});
