import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { FeatureSettingsProvider } from '../../lib/session/FeatureSettings';
import { featureSettings, json, mockService, storeSession, SESSION_ORG } from '../../test/fetch';
import { renderAt } from '../../test/render';
import { retryUntilReachable, stopRetrying } from '../../lib/session/reachability';
import { CommandPalette, Layout } from './Layout';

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
  it('ignores a request without a project and otherwise opens the day view for it', async () => {
    storeSession();
    service();
    renderLayout('/projects');
    const fire = (detail: unknown) =>
      act(() => {
        window.dispatchEvent(new CustomEvent('hourloom:open-global-add-time', { detail }));
      });
    fire({});
    fire(null);
    expect(screen.getByTestId('location')).toHaveTextContent('/projects');
    fire({ projectId: 'p1' });
    expect(screen.getByTestId('location')).toHaveTextContent('/day?addProject=p1');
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
