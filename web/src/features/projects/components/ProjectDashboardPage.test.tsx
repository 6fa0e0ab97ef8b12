import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Route, Routes } from 'react-router';
import { describe, expect, it } from 'vitest';
import { FeatureSettingsProvider } from '../../../lib/session/FeatureSettings';
import { featureSettings, json, mockService, SESSION_ORG, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { ProjectDashboardPage } from './ProjectDashboardPage';
import { phasePricing } from './ProjectPhasesEditor';

const PROJECT = {
  id: 'p1',
  name: 'Website',
  clientId: 'c1',
  type: 'tm',
  billBy: 'project',
  hourlyRateMinor: 15000,
  budgetBy: 'task_hours',
  effectiveCurrency: 'EUR',
  viewerIsPm: false,
};
const PHASES = [
  { id: 'ph-a', name: 'Discovery', sortOrder: 0 },
  { id: 'ph-b', name: 'Build', sortOrder: 1 },
  { id: 'ph-c', name: 'Launch', sortOrder: 2 },
];

/** Every switch on, budgets included. */
function allFeatures() {
  const settings = featureSettings();
  return {
    ...settings,
    states: {
      ...settings.states,
      budgets: { enabled: true, orgEnabled: true, blockedBy: [] },
    },
  };
}

function service(extra: Record<string, unknown> = {}) {
  const mock = mockService({
    'GET /orgs/me/features': allFeatures(),
    'GET /projects/p1': PROJECT,
    'GET /clients': [{ id: 'c1', name: 'Acme', isActive: true }],
    'GET /projects/p1/phases': PHASES,
    'GET /phases/catalog': [...PHASES, { id: 'ph-d', name: 'Support', sortOrder: 3 }],
    'GET /projects/p1/commercial-scopes': [],
    'GET /projects/p1/task-assignments': [
      {
        id: 'ta1',
        taskId: 't-design',
        phaseId: 'ph-a',
        billable: true,
        hourlyRateMinor: null,
        budgetAmount: null,
      },
    ],
    'GET /tasks': [
      { id: 't-design', name: 'Design' },
      { id: 't-dev', name: 'Development' },
    ],
    'GET /projects/p1/user-assignments': [],
    'GET /members': [
      { id: 'u1', name: 'Sam Member', status: 'active' },
      { id: 'u2', name: 'Morgan Manager', status: 'active' },
    ],
    ...extra,
  });
  const posted = (path: string) =>
    mock.calls
      .filter((call) => call.init.method === 'POST' && new URL(call.url).pathname.endsWith(path))
      .map((call) => JSON.parse(String(call.init.body ?? 'null')) as unknown);
  return { ...mock, posted };
}

function renderPage() {
  return renderAt(
    '/projects/p1',
    <FeatureSettingsProvider>
      <Routes>
        <Route path="/projects/:id" element={<ProjectDashboardPage />} />
      </Routes>
    </FeatureSettingsProvider>,
  );
}

const phaseOrder = () =>
  within(screen.getByRole('table', { name: 'Project phases' }))
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell')[1]?.textContent);

describe('project phases editor', () => {
  it('moves a phase by keyboard and sends the order before and after', async () => {
    storeSession();
    const reordered = [PHASES[2], PHASES[0], PHASES[1]].map((phase, index) => ({
      ...phase,
      sortOrder: index,
    }));
    const { posted } = service({ 'POST /projects/p1/phases/reorder': reordered });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await screen.findByRole('table', { name: 'Project phases' });
    expect(phaseOrder()).toEqual(['Discovery', 'Build', 'Launch']);

    screen.getByRole('button', { name: 'Reorder Launch' }).focus();
    await user.keyboard(' {ArrowUp}{ArrowUp} ');
    await waitFor(() => expect(posted('/phases/reorder')).toHaveLength(1));
    expect(posted('/phases/reorder')[0]).toEqual({
      expected_ids: ['ph-a', 'ph-b', 'ph-c'],
      ids: ['ph-c', 'ph-a', 'ph-b'],
    });
    expect(phaseOrder()).toEqual(['Launch', 'Discovery', 'Build']);
    expect(screen.getByRole('button', { name: 'Reorder Launch' })).toHaveFocus();
  });

  it('restores the order and reloads it when the service refuses a stale move', async () => {
    storeSession();
    let reads = 0;
    const moved = [PHASES[1], PHASES[0], PHASES[2]].map((phase, index) => ({
      ...phase,
      sortOrder: index,
    }));
    service({
      'GET /projects/p1/phases': () => json(reads++ === 0 ? PHASES : moved),
      'POST /projects/p1/phases/reorder': () =>
        json({ error: 'CONFLICT', message: 'The phase order changed meanwhile.' }, 409),
    });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await screen.findByRole('table', { name: 'Project phases' });
    screen.getByRole('button', { name: 'Reorder Discovery' }).focus();
    await user.keyboard(' {ArrowDown}{ArrowDown} ');
    expect(await screen.findByText('The phase order changed meanwhile.')).toBeInTheDocument();
    // The order someone else saved meanwhile, not the refused one.
    await waitFor(() => expect(phaseOrder()).toEqual(['Build', 'Discovery', 'Launch']));
  });

  it('sends nothing when a phase is dropped where it was', async () => {
    storeSession();
    const { posted } = service();
    const user = userEvent.setup({ delay: null });
    renderPage();
    await screen.findByRole('table', { name: 'Project phases' });
    screen.getByRole('button', { name: 'Reorder Build' }).focus();
    await user.keyboard(' {ArrowUp}{ArrowDown} ');
    expect(screen.getByText('Dropped Build. Position 2 of 3.')).toBeInTheDocument();
    expect(posted('/phases/reorder')).toHaveLength(0);
  });
});

describe('allocations', () => {
  it('refuses an activity already in the phase and adds one with its rate', async () => {
    storeSession();
    const { posted } = service({ 'POST /projects/p1/task-assignments': { id: 'ta2' } });
    const user = userEvent.setup({ delay: null });
    renderPage();
    const phase = await screen.findByRole('combobox', { name: 'Phase' });
    await user.selectOptions(phase, 'ph-a');
    const activity = screen.getByRole('combobox', { name: 'Activity' });
    expect(within(activity).getByRole('option', { name: 'Design (already added)' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: '+ Add activity' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Activity is required');

    await user.selectOptions(activity, 't-dev');
    await user.type(screen.getByRole('spinbutton', { name: 'Hourly rate (EUR)' }), '95.5');
    await user.type(screen.getByRole('spinbutton', { name: 'Budget (hours)' }), '12');
    await user.click(screen.getByRole('checkbox', { name: 'Billable' }));
    await user.click(screen.getByRole('button', { name: '+ Add activity' }));
    await waitFor(() => expect(posted('/task-assignments')).toHaveLength(1));
    expect(posted('/task-assignments')[0]).toEqual({
      task_id: 't-dev',
      phase_id: 'ph-a',
      billable: false,
      hourly_rate_minor: 9550,
      budget_amount: 43200,
    });
  });

  it('allocates a person as project manager with their own rates', async () => {
    storeSession();
    const { posted } = service({ 'POST /projects/p1/user-assignments': { ok: true } });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await user.click(await screen.findByRole('tab', { name: 'Team' }));
    await user.click(screen.getByRole('button', { name: '+ Allocate person' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Select a person');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Person' }), 'u1');
    await user.click(screen.getByRole('checkbox', { name: 'Project manager' }));
    await user.click(screen.getByRole('checkbox', { name: 'Use default rates' }));
    await user.type(screen.getByRole('spinbutton', { name: 'Hourly rate (EUR)' }), '120');
    await user.type(screen.getByRole('spinbutton', { name: 'Cost rate (EUR)' }), '60');
    await user.click(screen.getByRole('button', { name: '+ Allocate person' }));
    await waitFor(() => expect(posted('/user-assignments')).toHaveLength(1));
    expect(posted('/user-assignments')[0]).toEqual({
      user_id: 'u1',
      is_project_manager: true,
      use_default_rates: false,
      hourly_rate_minor: 12000,
      cost_rate_minor: 6000,
      budget_amount: null,
    });
  });

  it('edits an activity allocation, keeping the typed values when the service refuses', async () => {
    storeSession();
    const answers = [
      json({ error: 'CONFLICT', message: 'Design is already in Build' }, 409),
      json({ id: 'ta1' }),
    ];
    const mock = service({ 'PATCH /task-assignments/ta1': () => answers.shift()! });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Edit Design' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Phase of Design' }), 'ph-b');
    await user.click(screen.getByRole('checkbox', { name: 'Design is billable' }));
    await user.type(screen.getByRole('spinbutton', { name: 'Hourly rate of Design' }), '80');
    await user.type(screen.getByRole('spinbutton', { name: 'Budget of Design' }), '1.5');
    await user.click(screen.getByRole('button', { name: 'Save' }));

    expect(await screen.findByRole('alert')).toHaveTextContent('Design is already in Build');
    expect(screen.getByRole('spinbutton', { name: 'Hourly rate of Design' })).toHaveValue(80);
    expect(screen.getByRole('combobox', { name: 'Phase of Design' })).toHaveValue('ph-b');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() =>
      expect(screen.queryByRole('spinbutton', { name: 'Hourly rate of Design' })).toBeNull(),
    );
    const patches = mock.calls
      .filter((call) => call.init.method === 'PATCH')
      .map((call) => JSON.parse(String(call.init.body)) as unknown);
    const expected = {
      phase_id: 'ph-b',
      billable: false,
      hourly_rate_minor: 8000,
      budget_amount: 5400,
    };
    expect(patches).toEqual([expected, expected]);
  });

  it('edits a person allocation; default rates disable the rates and send none', async () => {
    storeSession();
    const mock = service({
      'GET /projects/p1/user-assignments': [
        {
          id: 'ua1',
          userId: 'u1',
          isProjectManager: false,
          useDefaultRates: false,
          hourlyRateMinor: 12000,
          costRateMinor: 6000,
          budgetAmount: 36000,
        },
      ],
      'PATCH /user-assignments/ua1': { ok: true },
    });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await user.click(await screen.findByRole('tab', { name: 'Team' }));
    await user.click(await screen.findByRole('button', { name: 'Edit Sam Member' }));
    const rate = screen.getByRole('spinbutton', { name: 'Hourly rate (EUR) of Sam Member' });
    expect(rate).toHaveValue(120);
    expect(screen.getByRole('spinbutton', { name: 'Budget of Sam Member' })).toHaveValue(10);
    await user.clear(rate);
    await user.type(rate, '-5');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Enter a valid rate.');
    expect(mock.calls.some((call) => call.init.method === 'PATCH')).toBe(false);

    await user.click(screen.getByRole('checkbox', { name: 'Sam Member is project manager' }));
    await user.click(screen.getByRole('checkbox', { name: 'Default rates for Sam Member' }));
    expect(rate).toBeDisabled();
    expect(rate).toHaveAttribute(
      'title',
      'This person is using their default rates. Clear “Default rates” to enter a project-specific hourly rate.',
    );
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(mock.calls.some((call) => call.init.method === 'PATCH')).toBe(true));
    const patch = mock.calls.find((call) => call.init.method === 'PATCH')!;
    expect(JSON.parse(String(patch.init.body))).toEqual({
      is_project_manager: true,
      use_default_rates: true,
      hourly_rate_minor: null,
      budget_amount: 36000,
      cost_rate_minor: null,
    });
  });

  it('shows a member the project without editors or manager actions', async () => {
    storeSession('t', { ...SESSION_ORG, role: 'member' });
    service();
    renderPage();
    expect(await screen.findByRole('heading', { name: 'Website' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Save as template' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Archive' })).toBeNull();
    expect(screen.queryByRole('table', { name: 'Project phases' })).toBeNull();
    expect(screen.queryByRole('button', { name: '+ Add activity' })).toBeNull();
  });
});

describe('save as template', () => {
  it('needs a name and sends the chosen visibility', async () => {
    storeSession();
    const { posted } = service({ 'POST /project-templates/from-project/p1': { ok: true } });
    const user = userEvent.setup({ delay: null });
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Save as template' }));
    const dialog = screen.getByRole('dialog', { name: 'Save as template' });
    const name = within(dialog).getByRole('textbox', { name: 'Template name' });
    expect(name).toHaveValue('Website template');
    await user.clear(name);
    await user.click(within(dialog).getByRole('button', { name: 'Save template' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Template name is required');

    await user.type(name, 'Agency T&M');
    await user.selectOptions(
      within(dialog).getByRole('combobox', { name: 'Who can use this template?' }),
      'shared',
    );
    expect(dialog).toHaveTextContent(
      'All organisation users can see and use it. Only admins and managers can share templates.',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Save template' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(posted('/from-project/p1')).toEqual([
      { name: 'Agency T&M', description: null, visibility: 'shared' },
    ]);
  });
});

describe('phase pricing text', () => {
  const project = { feeMinor: 500000, hourlyRateMinor: 12000, currencyOverride: 'EUR' };
  it.each<[string, Record<string, unknown> | undefined, string, string]>([
    ['no scope yet', undefined, 'Setting up…', ''],
    [
      'inherited fixed fee',
      { pricingInheritance: 'inherit', pricingModel: 'fixed_fee' },
      'Project default · Fixed fee',
      '€5,000.00 · Uses project milestone schedule',
    ],
    [
      'own fee by milestones',
      { pricingModel: 'fixed_fee', fixedFeeMinor: null, invoiceBy: 'milestones' },
      'Fixed fee',
      'Fee not set · Milestone schedule',
    ],
    [
      'phase rate',
      {
        pricingModel: 'time_and_materials',
        billBy: 'project',
        hourlyRateMinor: 9000,
        currency: 'usd',
      },
      'Time & materials',
      '$90.00/hour',
    ],
    [
      'activity rates',
      { pricingModel: 'time_and_materials', billBy: 'tasks' },
      'Time & materials',
      'Activity rates',
    ],
    ['none', { pricingModel: 'none' }, 'Non-billable', 'No customer charge'],
    ['unknown', { pricingModel: 'retainer' }, 'Not configured', ''],
  ])('%s', (_name, scope, title, detail) => {
    expect(phasePricing(scope ? { id: 's', phaseId: 'ph', ...scope } : undefined, project)).toEqual(
      { title, detail },
    );
  });
});
