import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FeatureSettingsProvider } from '../../../lib/session/FeatureSettings';
import { featureSettings, json, mockService, SESSION_ORG, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { ProjectsPage } from './ProjectsPage';

const ACTIVE = [
  { id: 'p1', name: 'Website', code: 'WEB', clientId: 'c1', type: 'tm', billBy: 'project' },
  { id: 'p2', name: 'Project 10', clientId: 'c2', type: 'fixed', billBy: 'tasks' },
  { id: 'p3', name: 'Project 2', clientId: null, type: 'non_billable', billBy: 'none' },
];
const ARCHIVED = [
  {
    id: 'p9',
    name: 'Old brand',
    clientId: 'c2',
    type: 'fixed',
    billBy: 'project',
    archivedAt: '2026-03-01T00:00:00Z',
  },
];
const CLIENTS = [
  { id: 'c1', name: 'ACME Ltd', isActive: true, currency: 'usd' },
  { id: 'c2', name: 'Zed & Co', isActive: true, currency: 'eur' },
];

function service(extra: Record<string, unknown> = {}) {
  return mockService({
    'GET /orgs/me/features': featureSettings(),
    'GET /orgs/me': { defaultCurrency: 'USD' },
    'GET /projects': (url: string) => {
      const status = new URL(url).searchParams.get('status');
      return json(
        status === 'archived' ? ARCHIVED : status === 'all' ? [...ACTIVE, ...ARCHIVED] : ACTIVE,
      );
    },
    'GET /clients': CLIENTS,
    ...extra,
  });
}

function renderPage(path = '/projects') {
  return renderAt(
    path,
    <FeatureSettingsProvider>
      <ProjectsPage />
    </FeatureSettingsProvider>,
  );
}

const projectNames = () =>
  within(screen.getByRole('table'))
    .getAllByRole('link')
    .map((link) => link.textContent);

describe('projects list', () => {
  it('filters by search tokens across fields, client and type, and clears them', async () => {
    storeSession();
    service();
    const user = userEvent.setup({ delay: null });
    renderPage();
    expect(await screen.findByText('Showing 3 of 3 projects')).toBeInTheDocument();

    await user.type(screen.getByRole('searchbox', { name: 'Search' }), 'acme web');
    await waitFor(() => expect(projectNames()).toEqual(['Website']));
    expect(screen.getByText('Showing 1 of 3 projects')).toBeInTheDocument();

    await user.clear(screen.getByRole('searchbox', { name: 'Search' }));
    await user.selectOptions(
      screen.getByRole('combobox', { name: 'Client' }),
      screen.getByRole('option', { name: 'Zed & Co' }),
    );
    await waitFor(() => expect(projectNames()).toEqual(['Project 10']));
    await user.selectOptions(
      screen.getByRole('combobox', { name: 'Type' }),
      screen.getByRole('option', { name: 'Time & materials' }),
    );
    expect(await screen.findByText('No projects match your filters.')).toBeInTheDocument();

    await user.click(screen.getAllByRole('button', { name: 'Clear filters' })[0]!);
    await waitFor(() => expect(projectNames()).toHaveLength(3));
    expect(screen.getByRole('combobox', { name: 'Client' })).toHaveValue('');
    expect(screen.getByRole('combobox', { name: 'Type' })).toHaveValue('');
    expect(screen.queryByRole('button', { name: 'Clear filters' })).not.toBeInTheDocument();
  });

  it('sorts by the clicked heading with numeric ordering and shows the direction', async () => {
    storeSession();
    service();
    const user = userEvent.setup({ delay: null });
    renderPage();
    await screen.findByText('Showing 3 of 3 projects');
    expect(projectNames()).toEqual(['Project 2', 'Project 10', 'Website']);
    const projectHeading = screen.getByRole('columnheader', { name: /Project/ });
    expect(projectHeading).toHaveAttribute('aria-sort', 'ascending');
    expect(projectHeading).toHaveTextContent('Project ↑');

    await user.click(within(projectHeading).getByRole('button'));
    expect(projectNames()).toEqual(['Website', 'Project 10', 'Project 2']);
    expect(projectHeading).toHaveAttribute('aria-sort', 'descending');

    const clientHeading = screen.getByRole('columnheader', { name: /Client/ });
    await user.click(within(clientHeading).getByRole('button'));
    expect(clientHeading).toHaveAttribute('aria-sort', 'ascending');
    expect(projectHeading).toHaveAttribute('aria-sort', 'none');
    // No client sorts first, then ACME Ltd, then Zed & Co.
    expect(projectNames()).toEqual(['Project 2', 'Website', 'Project 10']);
  });

  it('keeps the status filter in the address, so a reload shows the same list', async () => {
    storeSession();
    const { calls } = service();
    const user = userEvent.setup({ delay: null });
    const first = renderPage();
    await screen.findByText('Showing 3 of 3 projects');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Status' }), 'Archived');
    await waitFor(() => expect(projectNames()).toEqual(['Old brand']));
    expect(screen.getByTestId('location')).toHaveTextContent('/projects?status=archived');
    expect(screen.getByText('Archived', { selector: '.badge' })).toBeInTheDocument();
    first.unmount();

    calls.length = 0;
    localStorage.removeItem(
      Object.keys(localStorage).find((key) => key.endsWith(':projects.status')) ?? '',
    );
    renderPage('/projects?status=archived');
    await waitFor(() => expect(projectNames()).toEqual(['Old brand']));
    expect(screen.getByRole('combobox', { name: 'Status' })).toHaveValue('archived');
    expect(calls.map((call) => new URL(call.url).search)).toContain('?status=archived');
  });

  it('archives a project after confirmation and reloads the list', async () => {
    storeSession();
    let archived = false;
    const { calls } = service({
      'DELETE /projects/p1': () => {
        archived = true;
        return json({ ok: true });
      },
      'GET /projects': () => json(archived ? ACTIVE.slice(1) : ACTIVE),
    });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await screen.findByText('Showing 3 of 3 projects');
    await user.click(screen.getByRole('button', { name: 'Archive Website' }));
    const dialog = screen.getByRole('dialog', { name: 'Archive “Website”?' });
    expect(dialog).toHaveTextContent(
      'The project will be hidden from active lists. Its time entries and history will be retained, and you can unarchive it later.',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Archive' }));
    await waitFor(() => expect(projectNames()).toEqual(['Project 2', 'Project 10']));
    expect(calls.some((call) => call.init.method === 'DELETE')).toBe(true);
  });

  it('shows the service message when archiving fails and keeps the project', async () => {
    storeSession();
    service({
      'DELETE /projects/p1': () => json({ error: 'CONFLICT', message: 'Project is locked' }, 409),
    });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await screen.findByText('Showing 3 of 3 projects');
    await user.click(screen.getByRole('button', { name: 'Archive Website' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Archive' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Project is locked');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(projectNames()).toContain('Website');
  });

  it('shows a member the list without the manager controls', async () => {
    storeSession('t', { ...SESSION_ORG, role: 'member' });
    service();
    renderPage('/projects?status=all');
    await waitFor(() => expect(projectNames()).toHaveLength(4));
    for (const name of [/New project/, /New template/, /^Archive/, /^Unarchive/])
      expect(
        screen.queryByRole('button', { name }) ?? screen.queryByRole('link', { name }),
      ).toBeNull();
  });

  it.each<[string, string[], string]>([
    ['clients on', [], 'Create your first project to start tracking time and billing clients.'],
    ['clients off', ['clients'], 'Create your first project to start tracking time.'],
  ])('shows the empty state with %s', async (_name, off, text) => {
    storeSession();
    mockService({
      'GET /orgs/me/features': featureSettings(off),
      'GET /projects': [],
      'GET /clients': [],
    });
    renderPage();
    expect(await screen.findByRole('heading', { name: 'No projects yet' })).toBeInTheDocument();
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('shows why the list could not load', async () => {
    storeSession();
    service({ 'GET /projects': () => json({ error: 'INTERNAL', message: 'Database busy' }, 500) });
    renderPage();
    expect(await screen.findByRole('alert')).toHaveTextContent('Database busy');
    expect(screen.queryByRole('table')).not.toBeInTheDocument();
  });
});
