import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { FeatureSettingsProvider } from '../../lib/session/FeatureSettings';
import { featureSettings, json, mockService, storeSession, SESSION_ORG } from '../../test/fetch';
import { renderAt } from '../../test/render';
import { retryUntilReachable, stopRetrying } from '../../lib/session/reachability';
import { localDate } from '../../lib/format/dates';
import { DayPage } from '../../features/day/components/DayPage';
import { budgetStatusQuery } from '../../features/time/api/budgetStatus';
import { CommandPalette, GlobalAddTimeDialog, Layout } from './Layout';

const PROJECTS = [
  { id: 'p1', name: 'Website rebuild', code: 'WEB', clientId: 'c1' },
  { id: 'p2', name: 'Brand refresh', code: null, clientId: null },
];

function service(extra: Record<string, unknown> = {}) {
  return mockService({
    'GET /orgs/me/features': featureSettings(['reporting']),
    'GET /auth/me': { isPlatformAdmin: true },
    'GET /smartsheet/my-work-report/config': null,
    'GET /clients/summary': [],
    'GET /projects': PROJECTS,
    'GET /tasks': [{ id: 't1', name: 'Design' }],
    'GET /clients': [{ id: 'c1', name: 'Acme' }],
    'GET /time-entries': [],
    ...extra,
  });
}

function renderLayout(path = '/day') {
  return renderAt(
    path,
    <FeatureSettingsProvider>
      <Layout>
        <h1>Page</h1>
      </Layout>
    </FeatureSettingsProvider>,
  );
}

const navLinks = async () => {
  const nav = await screen.findByRole('navigation', { name: 'Main' });
  return within(nav)
    .getAllByRole('link')
    .map((link) => link.textContent);
};

describe('sidebar', () => {
  it('shows a member only what a member may use', async () => {
    storeSession('t', { ...SESSION_ORG, role: 'member' });
    service({
      'GET /auth/me': { isPlatformAdmin: false },
      'GET /smartsheet/my-work-report/config': { reportId: 'r1' },
    });
    renderLayout();
    await waitFor(async () => expect(await navLinks()).toContain('My Work'));
    expect(await navLinks()).toEqual([
      'Day',
      'Week',
      'My Work',
      'Expenses',
      'Projects',
      'My settings',
    ]);
  });

  it('shows an administrator the admin pages and the platform entry', async () => {
    storeSession();
    service();
    renderLayout();
    await waitFor(async () => expect(await navLinks()).toContain('Platform admin'));
    expect(await navLinks()).toEqual([
      'Day',
      'Week',
      'Expenses',
      'Projects',
      'People',
      'Invoices',
      'Estimates',
      'Approvals',
      'Clients',
      'Org settings',
      'Setup guide',
      'My settings',
      'Platform admin',
    ]);
    expect(screen.queryByText('Insights')).not.toBeInTheDocument();
  });

  it('toggles the theme and labels the toggle by what it will do', async () => {
    const user = userEvent.setup();
    storeSession();
    service();
    document.documentElement.setAttribute('data-theme', 'light');
    renderLayout();
    await user.click(screen.getByRole('button', { name: 'Switch to dark theme' }));
    expect(document.documentElement).toHaveAttribute('data-theme', 'dark');
    expect(localStorage.getItem('hl_theme')).toBe('dark');
    expect(screen.getByRole('button', { name: 'Switch to light theme' })).toHaveAttribute(
      'aria-pressed',
      'true',
    );
  });

  it('signs out through the service and goes to sign in', async () => {
    const user = userEvent.setup();
    storeSession();
    const { calls } = service({ 'POST /auth/logout': () => new Response(null, { status: 204 }) });
    renderLayout();
    await user.click(screen.getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/login'));
    expect(calls.some((c) => c.url.endsWith('/auth/logout'))).toBe(true);
    expect(localStorage.getItem('hl_at')).toBeNull();
  });
});

describe('offline state', () => {
  it('shows a banner while a session renewal has no answer, and drops it after', async () => {
    storeSession();
    service();
    retryUntilReachable(() => new Promise(() => undefined));
    renderLayout();
    expect(await screen.findByRole('alert')).toHaveTextContent('You’re offline. Retrying…');
    expect(screen.getByRole('heading', { name: 'Page' })).toBeInTheDocument();
    act(() => stopRetrying());
    expect(screen.queryByText('You’re offline. Retrying…')).not.toBeInTheDocument();
  });
});

describe('global add time', () => {
  const today = localDate(new Date());
  const FORM_PROJECTS = [
    ...PROJECTS,
    { id: 'p-old', name: 'Old work', code: null, clientId: null, archivedAt: '2026-01-01' },
  ];

  /** The reads behind the form; `mine` answers GET /projects?mine=true&assigned_only=true. */
  function formService(extra: Record<string, unknown> = {}, mine: () => Response = () => json([])) {
    return service({
      'GET /projects': (url: string) =>
        new URL(url).searchParams.get('mine') === 'true' ? mine() : json(FORM_PROJECTS),
      'GET /phases': [],
      'GET /task-assignments': [],
      'GET /time-entries/timer/current': null,
      'GET /work-items': [],
      'GET /projects/p1/budget-status': () => json({ error: 'NOT_FOUND' }, 404),
      'GET /projects/p2/budget-status': () => json({ error: 'NOT_FOUND' }, 404),
      ...extra,
    });
  }

  const ask = (detail: unknown) =>
    act(() => {
      window.dispatchEvent(new CustomEvent('hourloom:open-global-add-time', { detail }));
    });

  const reads = (calls: { url: string }[], path: string) =>
    calls.filter((call) => new URL(call.url).pathname === `/api${path}`).length;

  /** The form replaces the loading dialog with a dialog of its own. */
  async function formDialog() {
    await screen.findByRole('combobox', { name: 'Project' });
    return screen.getByRole('dialog', { name: 'Add entry' });
  }

  function held() {
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    return { gate, release };
  }

  it('ignores a request without a project and reads nothing for it', async () => {
    storeSession();
    const { calls } = formService();
    await GlobalAddTimeDialog.preload();
    renderLayout('/projects');
    const before = calls.length;
    ask({});
    ask(null);
    ask({ projectId: '' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(calls.slice(before).filter((call) => !call.url.includes('/clients/'))).toEqual([]);
    expect(screen.getByTestId('location')).toHaveTextContent('/projects');
  });

  it('loads, then shows the form for today with the project chosen, on the same page', async () => {
    const user = userEvent.setup();
    storeSession();
    const phases = held();
    const { calls } = formService({
      'GET /phases': async () => {
        await phases.gate;
        return json([]);
      },
    });
    renderLayout('/projects');
    ask({ projectId: 'p2' });
    const loading = await screen.findByRole('dialog', { name: 'Add entry' });
    expect(loading).toHaveAccessibleDescription('Loading entry form…');
    expect(within(loading).getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
    phases.release();

    const project = await screen.findByRole('combobox', { name: 'Project' });
    const dialog = screen.getByRole('dialog', { name: 'Add entry' });
    expect(project).toHaveValue('p2');
    expect(within(dialog).getByLabelText('Date')).toHaveValue(today);
    // No chips and no "Manage favourites" here; saving the choice as a favourite stays.
    expect(within(dialog).getByRole('button', { name: 'Save as favourite' })).toBeDisabled();
    expect(within(dialog).queryByRole('button', { name: 'Manage favourites' })).toBeNull();
    expect(reads(calls, '/time-entries/recent') + reads(calls, '/favourites')).toBe(0);
    // Budget status and work items are read although this organisation shows neither.
    await waitFor(() => expect(reads(calls, '/projects/p2/budget-status')).toBe(1));
    expect(calls.some((call) => call.url.includes(`budget-status?on=${today}`))).toBe(true);
    expect(calls.some((call) => call.url.includes('/work-items?project_id=p2'))).toBe(true);
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/projects$/);

    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    { name: 'an archived project', projectId: 'p-old' },
    { name: 'a project that is not listed', projectId: 'p-gone' },
  ])('says when $name can no longer take time', async ({ projectId }) => {
    const user = userEvent.setup();
    storeSession();
    formService();
    renderLayout('/projects');
    ask({ projectId });
    const dialog = await screen.findByRole('dialog', {
      name: 'Add entry',
      description: 'This project is no longer available for time entry.',
    });
    expect(within(dialog).queryByRole('combobox')).toBeNull();
    await user.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('offers to try again after a failed load, and then shows the form', async () => {
    const user = userEvent.setup();
    storeSession();
    const answers = [() => json({ message: 'Database unavailable' }, 503)];
    const { calls } = formService({
      'GET /task-assignments': () => (answers.shift() ?? (() => json([])))(),
    });
    renderLayout('/projects');
    ask({ projectId: 'p1' });
    const failed = await screen.findByRole('dialog', {
      name: 'Add entry',
      description: 'Could not load the entry form. Please try again.',
    });
    expect(within(failed).getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
    const projectsRead = reads(calls, '/projects');
    await user.click(within(failed).getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('combobox', { name: 'Project' })).toHaveValue('p1');
    // Only the read that failed is asked again.
    expect(reads(calls, '/task-assignments')).toBe(2);
    expect(reads(calls, '/projects')).toBe(projectsRead);
  });

  it('counts an unreadable timer as none and every project as assigned when the own list fails', async () => {
    storeSession();
    formService(
      { 'GET /time-entries/timer/current': () => json({ message: 'Timer store down' }, 500) },
      () => json({ message: 'Assignments down' }, 500),
    );
    renderLayout('/projects');
    ask({ projectId: 'p1' });
    const dialog = await formDialog();
    expect(within(dialog).getByRole('button', { name: 'Start Timer' })).toBeEnabled();
    expect(within(dialog).queryByText(/A timer is running/)).toBeNull();
    expect(within(dialog).queryByText(/You are not included in this project/)).toBeNull();
  });

  it('warns an administrator about a project outside their own list', async () => {
    storeSession();
    formService({}, () => json([PROJECTS[0]]));
    renderLayout('/projects');
    ask({ projectId: 'p2' });
    const dialog = await formDialog();
    expect(
      await within(dialog).findByText(
        'You are not included in this project. Your role still allows you to add time.',
      ),
    ).toBeInTheDocument();
  });

  it('shows only the budget of the latest project choice, and reads work items once per project', async () => {
    const user = userEvent.setup();
    storeSession();
    const late = held();
    const nearing = (remainingSeconds: number) =>
      json({
        budgetBy: 'project_hours',
        overBudgetPct: 80,
        project: { budgetSeconds: 36_000, remainingSeconds, warnLevel: 'amber' },
        assignments: [],
      });
    const { calls } = formService({
      'GET /projects/p1/budget-status': async () => {
        await late.gate;
        return nearing(3600);
      },
      'GET /projects/p2/budget-status': () => nearing(7200),
    });
    const { client } = renderLayout('/projects');
    ask({ projectId: 'p1' });
    const project = await screen.findByRole('combobox', { name: 'Project' });
    await waitFor(() => expect(reads(calls, '/projects/p1/budget-status')).toBe(1));
    await user.selectOptions(project, 'p2');
    const dialog = screen.getByRole('dialog', { name: 'Add entry' });
    expect(
      await within(dialog).findByText('Project is nearing its budget. 2:00 remaining.'),
    ).toBeInTheDocument();
    late.release();
    // The earlier choice's answer arrives and is kept for that choice, never shown for this one.
    await waitFor(() =>
      expect(client.getQueryData(budgetStatusQuery('p1', today).queryKey)).toBeDefined(),
    );
    expect(within(dialog).getByText(/2:00 remaining/)).toBeInTheDocument();
    expect(within(dialog).queryByText(/1:00 remaining/)).toBeNull();

    await user.selectOptions(project, 'p1');
    await user.selectOptions(project, 'p2');
    const workItemReads = (id: string) =>
      calls.filter((call) => call.url.includes(`/work-items?project_id=${id}`)).length;
    expect([workItemReads('p1'), workItemReads('p2')]).toEqual([1, 1]);
  });

  it('saves from the palette on the same page, tells open views and returns focus', async () => {
    const user = userEvent.setup();
    storeSession();
    const { calls } = formService({
      'POST /time-entries': { id: 'e-new', projectId: 'p1', hoursSeconds: 2700 },
    });
    const changed = vi.fn();
    window.addEventListener('hourloom:time-entries-changed', changed);
    renderLayout('/projects');
    const search = screen.getByRole('button', { name: /Search/ });
    await user.click(search);
    const option = await screen.findByRole('option', { name: /Website rebuild/ });
    await user.click(within(option).getByRole('button', { name: 'Add time' }));

    const dialog = await screen.findByRole('dialog', { name: 'Add entry' });
    const activity = await within(dialog).findByRole('combobox', { name: 'Activity' });
    expect(within(dialog).getByRole('combobox', { name: 'Project' })).toHaveValue('p1');
    await user.selectOptions(activity, 't1');
    await user.type(within(dialog).getByRole('textbox', { name: 'Hours' }), '0:45');
    await user.click(within(dialog).getByRole('button', { name: 'Enter time' }));

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    window.removeEventListener('hourloom:time-entries-changed', changed);
    expect(changed).toHaveBeenCalledTimes(1);
    const posted = calls.filter((call) => call.init.method === 'POST');
    expect(posted.map((call) => JSON.parse(String(call.init.body)))).toEqual([
      expect.objectContaining({
        project_id: 'p1',
        task_id: 't1',
        spent_date: today,
        hours_seconds: 2700,
      }),
    ]);
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/projects$/);
    expect(search).toHaveFocus();
  });

  it('on the Day view, uses the reads the Day view already holds', async () => {
    storeSession();
    const { calls } = formService({ 'GET /favourites': [], 'GET /time-entries/recent': [] });
    renderAt(
      '/day',
      <FeatureSettingsProvider>
        <Layout>
          <DayPage />
        </Layout>
      </FeatureSettingsProvider>,
    );
    await screen.findByRole('heading', { name: 'Today · 0 entries' });
    await waitFor(() => expect(screen.queryByLabelText('Loading entries')).toBeNull());
    const shared = ['/projects', '/tasks', '/phases', '/task-assignments'];
    const before = shared.map((path) => reads(calls, path));
    ask({ projectId: 'p1' });
    expect(await screen.findByRole('combobox', { name: 'Project' })).toHaveValue('p1');
    expect(shared.map((path) => reads(calls, path))).toEqual(before);
  });
});

describe('narrow-window drawer', () => {
  it('traps focus while open and returns it to the menu button on Escape', async () => {
    vi.spyOn(window, 'matchMedia').mockImplementation(
      (query) =>
        ({
          matches: true,
          media: query,
          addEventListener() {},
          removeEventListener() {},
        }) as unknown as MediaQueryList,
    );
    const user = userEvent.setup();
    storeSession();
    service();
    renderLayout();
    const menu = screen.getByRole('button', { name: 'Open navigation menu' });
    expect(screen.getByRole('complementary', { hidden: true })).toHaveAttribute('inert');
    await user.click(menu);
    expect(menu).toHaveAttribute('aria-expanded', 'true');
    const sidebar = screen.getByRole('complementary');
    expect(sidebar).toContainElement(document.activeElement as HTMLElement);
    for (let i = 0; i < 30; i += 1) await user.tab();
    expect(sidebar).toContainElement(document.activeElement as HTMLElement);
    await user.keyboard('{Escape}');
    expect(screen.getByRole('button', { name: 'Open navigation menu' })).toHaveFocus();
  });
});

describe('command palette', () => {
  it('opens with Ctrl+K, filters, moves with arrows and runs with Enter', async () => {
    const user = userEvent.setup();
    storeSession();
    service();
    renderLayout();
    const search = screen.getByRole('button', { name: /Search/ });
    search.focus();
    await user.keyboard('{Control>}K{/Control}');
    const input = await screen.findByPlaceholderText('Jump to a page, project, or task…');
    expect(input).toHaveFocus();
    await screen.findByRole('option', { name: /Website rebuild/ });
    expect(
      screen.getByRole('button', { name: 'Open Website rebuild dashboard' }),
    ).toBeInTheDocument();
    expect(screen.getByText('Acme · WEB')).toBeInTheDocument();
    await user.type(input, 'pr');
    const labels = screen
      .getAllByRole('option')
      .map((o) => o.querySelector('.palette-label')?.textContent);
    expect(labels.slice(0, 2)).toEqual(['Projects', 'Approvals']);
    await user.keyboard('{ArrowUp}');
    expect(screen.getAllByRole('option').at(-1)).toHaveAttribute('aria-selected', 'true');
    await user.keyboard('{ArrowDown}{ArrowDown}{Enter}');
    expect(screen.getByTestId('location')).toHaveTextContent('/approvals');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('says when nothing matches, closes on Escape and returns focus', async () => {
    const user = userEvent.setup();
    storeSession();
    service();
    renderLayout();
    const search = screen.getByRole('button', { name: /Search/ });
    await user.click(search);
    await user.type(await screen.findByRole('combobox'), 'zzzq');
    expect(screen.getByText('No matches for “zzzq”')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(search).toHaveFocus();
  });

  it('offers to stop a running timer and announces the change', async () => {
    const user = userEvent.setup();
    storeSession();
    const { calls } = service({
      'GET /time-entries': [{ id: 'e1', isRunning: true }],
      'POST /time-entries/timer/stop': { id: 'e1', hoursSeconds: 60 },
    });
    const changed = vi.fn();
    window.addEventListener('hourloom:time-entries-changed', changed);
    renderLayout();
    await user.keyboard('{Meta>}k{/Meta}');
    await user.click(await screen.findByRole('button', { name: /Stop running timer/ }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    window.removeEventListener('hourloom:time-entries-changed', changed);
    expect(changed).toHaveBeenCalledTimes(1);
    const today = calls.find((c) => c.url.includes('/time-entries?'))!.url;
    expect(new URL(today).searchParams.get('user_id')).toBe('11111111-1111-4111-8111-111111111111');
  });

  it('leaves the shortcut alone while another dialog is open', async () => {
    const user = userEvent.setup();
    storeSession();
    service({ 'GET /projects': () => json([]) });
    // With its module in, an opened palette would show at once.
    await CommandPalette.preload();
    renderLayout();
    const other = document.createElement('div');
    other.setAttribute('role', 'dialog');
    other.setAttribute('aria-modal', 'true');
    document.body.append(other);
    await user.keyboard('{Control>}k{/Control}');
    expect(screen.queryByRole('combobox')).not.toBeInTheDocument();
    other.remove();
  });
});
