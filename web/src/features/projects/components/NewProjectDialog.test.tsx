import { screen, waitFor, within } from '@testing-library/react';
import userEvent, { type UserEvent } from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { FeatureSettingsProvider } from '../../../lib/session/FeatureSettings';
import { featureSettings, json, mockService, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { ProjectsPage } from './ProjectsPage';

const CATALOG = [
  { id: 'cat-disc', name: 'Discovery', sortOrder: 0, archivedAt: null },
  { id: 'cat-old', name: 'Retired', sortOrder: 1, archivedAt: '2026-01-01T00:00:00Z' },
];

function service(extra: Record<string, unknown> = {}, off: string[] = []) {
  const mock = mockService({
    'GET /orgs/me/features': featureSettings(off),
    'GET /orgs/me': { defaultCurrency: 'EUR' },
    'GET /projects': [],
    'GET /clients': [{ id: 'c1', name: 'Globex', isActive: true, currency: 'gbp' }],
    'GET /phases/catalog': CATALOG,
    'POST /projects/manual': () => json({ ok: true }, 201),
    ...extra,
  });
  const body = () => {
    const call = mock.calls.find((entry) => entry.init.method === 'POST');
    return call ? (JSON.parse(String(call.init.body)) as Record<string, unknown>) : undefined;
  };
  return { ...mock, body };
}

async function openWizard(user: UserEvent) {
  renderAt(
    '/projects',
    <FeatureSettingsProvider>
      <ProjectsPage />
    </FeatureSettingsProvider>,
  );
  await user.click(await screen.findByRole('button', { name: '+ New project' }));
  return screen.getByRole('dialog', { name: 'New project' });
}

const field = (dialog: HTMLElement, name: string | RegExp) =>
  within(dialog).getByRole('textbox', { name });
const spin = (dialog: HTMLElement, name: string | RegExp) =>
  within(dialog).getByRole('spinbutton', { name });
const press = (dialog: HTMLElement, name: string) => within(dialog).getByRole('button', { name });

async function fillProjectStep(user: UserEvent, dialog: HTMLElement) {
  await user.type(field(dialog, 'New client name'), 'Acme');
  await user.type(field(dialog, 'Project name'), 'Website');
  await user.selectOptions(within(dialog).getByRole('combobox', { name: 'Type' }), 'tm');
  await user.type(spin(dialog, 'Project hourly rate (USD)'), '150');
}

const phaseCards = (dialog: HTMLElement) =>
  within(within(dialog).getByRole('list', { name: 'Phases' }))
    .getAllByRole('listitem')
    .map((card) => within(card).getByRole('heading').textContent);

describe('new project wizard', () => {
  it('creates a project for a new client with a catalog phase and a new one', async () => {
    storeSession();
    const { body } = service();
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);
    await fillProjectStep(user, dialog);
    await user.click(press(dialog, 'Continue to phases'));

    // The archived catalog phase is not offered.
    const picker = await within(dialog).findByRole('combobox', { name: 'Add existing phase' });
    expect(within(picker).queryByRole('option', { name: 'Retired' })).toBeNull();
    await user.selectOptions(picker, 'cat-disc');
    await user.click(press(dialog, '+ Add to project'));
    expect(field(dialog, 'Phase name')).toHaveAttribute('readonly');
    await user.type(spin(dialog, 'Phase hourly rate (USD)'), '100');

    await user.click(press(dialog, '+ Add phase'));
    const names = within(dialog).getAllByRole('textbox', { name: 'Phase name' });
    await user.type(names[1]!, 'Build');
    await user.type(
      within(dialog).getAllByRole('spinbutton', { name: /Phase hourly rate/ })[1]!,
      '90',
    );
    expect(phaseCards(dialog)).toEqual(['Discovery', 'Build']);

    await user.click(press(dialog, 'Review project'));
    const details = within(dialog).getByRole('region', { name: 'Project details' });
    expect(details).toHaveTextContent('Acme (new)');
    expect(details).toHaveTextContent('Project / phase rate');
    expect(details).toHaveTextContent('$150.00');
    expect(within(dialog).getByRole('region', { name: 'Build' })).toHaveTextContent('Actual time');

    await user.click(press(dialog, 'Create project'));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(body()).toMatchObject({
      client_name: 'Acme',
      project: { client_id: null, name: 'Website', type: 'tm', hourly_rate_minor: 15000 },
      phases: [
        { phase_id: 'cat-disc', name: 'Discovery', hourly_rate_minor: 10000 },
        { name: 'Build', hourly_rate_minor: 9000 },
      ],
    });
    expect((body()?.phases as object[])[1]).not.toHaveProperty('phase_id');
  });

  it('reorders phases by keyboard, puts one back on Escape, and creates them in the new order', async () => {
    storeSession();
    const { body } = service();
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);
    await fillProjectStep(user, dialog);
    await user.click(press(dialog, 'Continue to phases'));
    await user.click(press(dialog, '+ Add phase'));
    expect(press(dialog, 'Reorder phase')).toHaveAttribute(
      'title',
      'Add another phase to enable reordering',
    );
    await user.type(field(dialog, 'Phase name'), 'One');
    await user.click(press(dialog, '+ Add phase'));
    await user.type(within(dialog).getAllByRole('textbox', { name: 'Phase name' })[1]!, 'Two');

    await user.type(
      within(dialog).getAllByRole('spinbutton', { name: /Phase hourly rate/ })[0]!,
      '1',
    );
    await user.type(
      within(dialog).getAllByRole('spinbutton', { name: /Phase hourly rate/ })[1]!,
      '2',
    );

    const handle = press(dialog, 'Reorder Two');
    expect(handle).toHaveAttribute('title', 'Drag to reorder. Keyboard: Space, then arrow keys.');
    handle.focus();
    await user.keyboard(' ');
    expect(within(dialog).getByText('Picked up Two. Position 2 of 2.')).toBeInTheDocument();
    await user.keyboard('{ArrowUp}');
    expect(within(dialog).getByText('Moved Two. Position 1 of 2.')).toBeInTheDocument();
    expect(press(dialog, 'Reorder Two')).toHaveFocus();
    await user.keyboard(' ');
    expect(within(dialog).getByText('Dropped Two. Position 1 of 2.')).toBeInTheDocument();
    expect(phaseCards(dialog)).toEqual(['Two', 'One']);

    // Escape puts the phase back and leaves the dialog open.
    press(dialog, 'Reorder One').focus();
    await user.keyboard(' {ArrowUp}');
    expect(phaseCards(dialog)).toEqual(['One', 'Two']);
    await user.keyboard('{Escape}');
    expect(phaseCards(dialog)).toEqual(['Two', 'One']);
    expect(
      within(dialog).getByText('Reordering cancelled. One. Position 2 of 2.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: 'New project' })).toBeInTheDocument();

    await user.click(press(dialog, 'Review project'));
    await user.click(press(dialog, 'Create project'));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(body()).toMatchObject({
      phases: [
        { name: 'Two', hourly_rate_minor: 200 },
        { name: 'One', hourly_rate_minor: 100 },
      ],
    });
  });

  it('shows each step’s first failing check and keeps what was typed', async () => {
    storeSession();
    service({
      'POST /projects/manual': () =>
        json({ error: 'CONFLICT', message: 'A project with this name exists' }, 409),
    });
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);

    // Project step: the name check comes before the client check.
    await user.type(field(dialog, 'New client name'), 'Acme');
    await user.click(press(dialog, 'Continue to phases'));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Project name required.');
    expect(field(dialog, 'New client name')).toHaveValue('Acme');
    // Any change clears the message.
    await user.type(field(dialog, 'Project name'), 'Website');
    expect(within(dialog).queryByRole('alert')).toBeNull();
    await user.type(spin(dialog, 'Fixed fee (USD)'), '-3');
    await user.click(press(dialog, 'Continue to phases'));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Enter a valid fixed fee.');
    await user.clear(spin(dialog, 'Fixed fee (USD)'));
    await user.type(spin(dialog, 'Fixed fee (USD)'), '5000');
    await user.click(press(dialog, 'Continue to phases'));

    // Phases step: a phase without a name, then a duplicate catalog phase.
    await user.click(press(dialog, '+ Add phase'));
    await user.type(spin(dialog, 'Phase hourly rate (USD)'), '80');
    await user.click(press(dialog, 'Review project'));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Phase 1 needs a name.');
    expect(spin(dialog, 'Phase hourly rate (USD)')).toHaveValue(80);
    await user.type(field(dialog, 'Phase name'), ' discovery ');
    await user.selectOptions(
      await within(dialog).findByRole('combobox', { name: 'Add existing phase' }),
      'cat-disc',
    );
    await user.click(press(dialog, '+ Add to project'));
    expect(within(dialog).getByRole('alert')).toHaveTextContent(
      'Phase names must be unique. “Discovery” is already in this project.',
    );
    expect(phaseCards(dialog)).toEqual(['discovery']);
    await user.click(press(dialog, 'Review project'));

    // Review step: the service's refusal shows and the dialog keeps its values.
    await user.click(press(dialog, 'Create project'));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent(
      'A project with this name exists',
    );
    await user.click(press(dialog, 'Back'));
    expect(field(dialog, 'Phase name')).toHaveValue(' discovery ');
    await user.click(press(dialog, 'Back'));
    expect(field(dialog, 'Project name')).toHaveValue('Website');
    expect(spin(dialog, 'Fixed fee (USD)')).toHaveValue(5000);
  });

  it.each<[string, string[], string]>([
    [
      'clients off',
      ['clients'],
      'Project phases require client management. Continue to create a clientless project using project-level pricing.',
    ],
    [
      'phases off',
      ['project_phases'],
      'Project phases are not enabled for this workspace. Continue to create a project using project-level pricing.',
    ],
  ])('creates a project without phases when %s', async (_name, off, text) => {
    storeSession();
    const { body, calls } = service({}, off);
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);
    if (!off.includes('clients'))
      await user.selectOptions(within(dialog).getByRole('combobox', { name: 'Client' }), 'c1');
    await user.type(field(dialog, 'Project name'), 'Website');
    const currency = off.includes('clients') ? 'EUR' : 'GBP';
    await user.type(spin(dialog, `Fixed fee (${currency})`), '10');
    await user.click(press(dialog, 'Continue to phases'));
    expect(within(dialog).getByText(text)).toBeInTheDocument();
    await user.click(press(dialog, 'Review project'));
    await user.click(press(dialog, 'Create project'));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(body()).toMatchObject({ phases: [], project: { fee_minor: 1000 } });
    expect(body()).not.toHaveProperty('client_name');
    expect(calls.some((call) => call.url.includes('/phases/catalog'))).toBe(false);
  });
});

const KIT = {
  id: 'tpl-kit',
  name: 'Website kit',
  description: null,
  visibility: 'shared',
  currentVersion: 3,
  lastUsedAt: null,
  definition: {
    schema_version: 1,
    project: {
      type: 'tm',
      bill_by: 'project',
      hourly_rate_minor: 15000,
      fee_minor: null,
      budget_by: 'project_hours',
      budget_amount: 36000,
      budget_is_monthly: true,
      over_budget_pct: 80,
      notes: null,
    },
    phases: [{ phase_id: 'ph-disc', name: 'Discovery', sort_order: 0 }],
    activities: [
      {
        task_id: 'task-design',
        name: 'Design',
        phase_id: 'ph-disc',
        billable: true,
        hourly_rate_minor: 12000,
        budget_amount: null,
      },
      {
        task_id: 'task-copy',
        name: 'Copywriting',
        phase_id: null,
        billable: false,
        hourly_rate_minor: null,
        budget_amount: null,
      },
    ],
    require_project_manager: true,
  },
};

const RETAINER = {
  ...KIT,
  id: 'tpl-retainer',
  name: 'Retainer',
  visibility: 'personal',
  currentVersion: 1,
  definition: {
    ...KIT.definition,
    project: {
      ...KIT.definition.project,
      type: 'fixed',
      bill_by: 'tasks',
      hourly_rate_minor: null,
      fee_minor: 250000,
      budget_by: 'task_hours',
      budget_amount: null,
      budget_is_monthly: false,
      over_budget_pct: null,
    },
    phases: [],
    activities: [
      {
        task_id: 'task-copy',
        name: 'Copywriting',
        phase_id: null,
        billable: true,
        hourly_rate_minor: 9000,
        budget_amount: 7200,
      },
    ],
    require_project_manager: false,
  },
};

const MEMBERS = [
  { id: 'u-alex', name: 'Alex Admin' },
  { id: 'u-morgan', name: 'Morgan Manager' },
];

const CONFLICT =
  'This template has changed since you opened it. Reload the templates and try again.';

function templateService(extra: Record<string, unknown> = {}) {
  const mock = service({
    'GET /project-templates': [KIT, RETAINER],
    'GET /members': MEMBERS,
    'POST /clients': () => json({ id: 'c-new' }, 201),
    'POST /project-templates/tpl-kit/instantiate': () => json({ id: 'p-new' }, 201),
    ...extra,
  });
  const sent = (path: string) =>
    mock.calls
      .filter((call) => call.init.method === 'POST' && call.url.endsWith(path))
      .map((call) => JSON.parse(String(call.init.body)) as Record<string, unknown>);
  const reads = (path: string) =>
    mock.calls.filter((call) => (call.init.method ?? 'GET') === 'GET' && call.url.includes(path));
  return { ...mock, sent, reads };
}

const combo = (dialog: HTMLElement, name: string) => within(dialog).getByRole('combobox', { name });

/** Each activity row as a person reads it: name, phase, billable, rate, budget and whether open. */
function activityRows(dialog: HTMLElement) {
  const table = within(dialog).getByRole('table', { name: 'Activities' });
  return within(table)
    .getAllByRole('row')
    .slice(1)
    .map((row) => {
      const cells = within(row);
      const [rate, budget] = cells.getAllByRole('spinbutton') as HTMLInputElement[];
      return [
        cells.getByRole('rowheader').textContent,
        cells.getAllByRole('cell')[0]?.textContent,
        (cells.getByRole('checkbox') as HTMLInputElement).checked,
        rate?.value,
        budget?.value,
        budget?.disabled ? 'closed' : 'open',
      ];
    });
}

/** Picks from "Start from", which appears once the templates have loaded. */
async function startFrom(user: UserEvent, dialog: HTMLElement, label: string) {
  const picker = await within(dialog).findByRole('combobox', { name: 'Start from' });
  await user.selectOptions(picker, within(picker).getByRole('option', { name: label }));
}

/** Picks a person once the members have loaded. */
async function chooseManager(user: UserEvent, dialog: HTMLElement, name: string) {
  const manager = combo(dialog, 'Project manager');
  await user.selectOptions(manager, await within(manager).findByRole('option', { name }));
}

describe('starting from a template', () => {
  it('fills the form from the chosen template, and blank again keeps only client and name', async () => {
    storeSession();
    templateService();
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);
    const picker = await within(dialog).findByRole('combobox', { name: 'Start from' });
    expect(
      within(picker)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['Blank project', 'Website kit', 'Retainer (Only me)']);

    // A phase typed on the wizard's second step is dropped once a template is chosen.
    await user.type(field(dialog, 'New client name'), 'Acme');
    await user.type(field(dialog, 'Project name'), 'Website');
    await user.click(press(dialog, 'Continue to phases'));
    await user.click(press(dialog, '+ Add phase'));
    await startFrom(user, dialog, 'Website kit');

    expect(within(dialog).queryByRole('list', { name: 'Progress' })).toBeNull();
    expect(
      within(dialog).getByText(
        'Template values are defaults. Review and change budgets, billing and activities below.',
      ),
    ).toBeInTheDocument();
    expect(field(dialog, 'New client name')).toHaveValue('Acme');
    expect(field(dialog, 'Project name')).toHaveValue('Website');
    expect(combo(dialog, 'Type')).toHaveValue('tm');
    expect(combo(dialog, 'Bill by')).toHaveValue('project');
    expect(spin(dialog, 'Project hourly rate (USD)')).toHaveValue(150);
    expect(combo(dialog, 'Project budget')).toHaveValue('project_hours');
    expect(spin(dialog, 'Budget (hours)')).toHaveValue(10);
    expect(spin(dialog, 'Alert at (%)')).toHaveValue(80);
    expect(within(dialog).getByRole('checkbox', { name: 'Monthly budget' })).toBeChecked();
    expect(activityRows(dialog)).toEqual([
      ['Design', 'Discovery', true, '120', '', 'closed'],
      ['Copywriting', 'No phase', false, '', '', 'closed'],
    ]);
    expect(combo(dialog, 'Project manager')).toHaveValue('');
    expect(within(dialog).queryByRole('list', { name: 'Phases' })).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Back' })).toBeNull();
    expect(press(dialog, 'Create project')).toBeInTheDocument();

    // Activity budgets open, in hours, only while the project budgets activity hours.
    await startFrom(user, dialog, 'Retainer (Only me)');
    expect(spin(dialog, 'Fixed fee (USD)')).toHaveValue(2500);
    expect(combo(dialog, 'Bill by')).toHaveValue('tasks');
    expect(activityRows(dialog)).toEqual([['Copywriting', 'No phase', true, '90', '2', 'open']]);
    expect(spin(dialog, 'Budget for Copywriting (hours)')).toBeEnabled();
    expect(within(dialog).queryByRole('combobox', { name: 'Project manager' })).toBeNull();
    await user.selectOptions(combo(dialog, 'Project budget'), 'task_fees');
    expect(spin(dialog, 'Budget for Copywriting (USD)')).toBeEnabled();
    await user.selectOptions(combo(dialog, 'Project budget'), 'none');
    expect(spin(dialog, 'Budget for Copywriting (USD)')).toBeDisabled();

    await startFrom(user, dialog, 'Blank project');
    expect(field(dialog, 'New client name')).toHaveValue('Acme');
    expect(field(dialog, 'Project name')).toHaveValue('Website');
    expect(combo(dialog, 'Type')).toHaveValue('fixed');
    expect(spin(dialog, 'Fixed fee (USD)')).toHaveValue(null);
    // The budgets switch is off here, so a blank project shows no budget fields again.
    expect(within(dialog).queryByRole('combobox', { name: 'Project budget' })).toBeNull();
    expect(within(dialog).queryByRole('table', { name: 'Activities' })).toBeNull();
    expect(within(dialog).getByRole('list', { name: 'Progress' })).toBeInTheDocument();
    await user.click(press(dialog, 'Continue to phases'));
    expect(
      within(dialog).getByText('No phases added. Project-level pricing will apply.'),
    ).toBeInTheDocument();
  });

  it('asks for the project manager the template requires before creating', async () => {
    storeSession();
    const { sent } = templateService();
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);
    await user.selectOptions(combo(dialog, 'Client'), 'c1');
    await user.type(field(dialog, 'Project name'), 'Website');
    await startFrom(user, dialog, 'Website kit');

    await user.click(press(dialog, 'Create project'));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Select a project manager.');
    expect(combo(dialog, 'Project manager')).toHaveAttribute('aria-invalid', 'true');
    expect(sent('/instantiate')).toEqual([]);

    const manager = combo(dialog, 'Project manager');
    await waitFor(() =>
      expect(
        within(manager)
          .getAllByRole('option')
          .map((option) => option.textContent),
      ).toEqual(['Select a project manager…', 'Alex Admin', 'Morgan Manager']),
    );
    await user.selectOptions(manager, 'Morgan Manager');
    expect(within(dialog).queryByRole('alert')).toBeNull();
    // The chosen client's currency names the activity rates.
    expect(spin(dialog, 'Rate for Design in Discovery (GBP)')).toHaveValue(120);
    await user.click(press(dialog, 'Create project'));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(sent('/instantiate')).toMatchObject([
      { project: { client_id: 'c1', name: 'Website' }, project_manager_id: 'u-morgan' },
    ]);
    expect(sent('/clients')).toEqual([]);
  });

  it('sends the edited rows with the template’s version, and one key and one new client across a retry', async () => {
    storeSession();
    let attempts = 0;
    const { sent } = templateService({
      'POST /project-templates/tpl-kit/instantiate': () => {
        attempts += 1;
        if (attempts === 1) throw new TypeError('Failed to fetch');
        return json({ id: 'p-new' }, 201);
      },
    });
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);
    await user.type(field(dialog, 'New client name'), 'Acme');
    await user.type(field(dialog, 'Project name'), 'Website');
    await startFrom(user, dialog, 'Website kit');
    await chooseManager(user, dialog, 'Morgan Manager');
    await user.click(
      within(dialog).getByRole('checkbox', { name: 'Billable: Design in Discovery' }),
    );
    await user.type(spin(dialog, 'Rate for Copywriting (USD)'), '95');
    const designRate = spin(dialog, 'Rate for Design in Discovery (USD)');
    await user.clear(designRate);
    await user.type(designRate, '-1');

    await user.click(press(dialog, 'Create project'));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Enter a valid activity rate.');
    expect(designRate).toHaveAttribute('aria-invalid', 'true');
    await user.clear(designRate);
    await user.type(designRate, '110.5');

    await user.click(press(dialog, 'Create project'));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Failed to fetch');
    expect(spin(dialog, 'Rate for Copywriting (USD)')).toHaveValue(95);
    await user.click(press(dialog, 'Create project'));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());

    expect(sent('/clients')).toEqual([{ name: 'Acme' }]);
    const [first, retry] = sent('/instantiate');
    expect(retry).toEqual(first);
    expect(first).toEqual({
      expected_version: 3,
      idempotency_key: expect.stringMatching(
        /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/,
      ),
      project: {
        client_id: 'c-new',
        name: 'Website',
        type: 'tm',
        bill_by: 'project',
        hourly_rate_minor: 15000,
        fee_minor: null,
        budget_by: 'project_hours',
        budget_amount: 36000,
        budget_is_monthly: true,
        over_budget_pct: 80,
      },
      activities: [
        {
          task_id: 'task-design',
          name: 'Design',
          phase_id: 'ph-disc',
          billable: false,
          hourly_rate_minor: 11050,
          budget_amount: null,
        },
        {
          task_id: 'task-copy',
          name: 'Copywriting',
          phase_id: null,
          billable: false,
          hourly_rate_minor: 9500,
          budget_amount: null,
        },
      ],
      project_manager_id: 'u-morgan',
    });
  });

  it('shows a template conflict, keeps the input, and sends the reloaded version next time', async () => {
    storeSession();
    let version = 3;
    let attempts = 0;
    const { sent, reads } = templateService({
      'GET /project-templates': () => json([{ ...KIT, currentVersion: version }, RETAINER]),
      'POST /project-templates/tpl-kit/instantiate': () => {
        attempts += 1;
        if (attempts > 1) return json({ id: 'p-new' }, 201);
        version = 4;
        return json(
          { error: 'CONFLICT', code: 'template_version_conflict', message: CONFLICT },
          409,
        );
      },
    });
    const user = userEvent.setup({ delay: null });
    const dialog = await openWizard(user);
    await user.selectOptions(combo(dialog, 'Client'), 'c1');
    await user.type(field(dialog, 'Project name'), 'Website');
    await startFrom(user, dialog, 'Website kit');
    await chooseManager(user, dialog, 'Alex Admin');
    await user.type(spin(dialog, 'Rate for Copywriting (GBP)'), '95');

    await user.click(press(dialog, 'Create project'));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent(CONFLICT);
    expect(field(dialog, 'Project name')).toHaveValue('Website');
    expect(spin(dialog, 'Rate for Copywriting (GBP)')).toHaveValue(95);
    expect(combo(dialog, 'Project manager')).toHaveValue('u-alex');
    await waitFor(() => expect(reads('/project-templates')).toHaveLength(2));

    // Choosing the template again takes its new version and defaults.
    await startFrom(user, dialog, 'Blank project');
    await startFrom(user, dialog, 'Website kit');
    expect(spin(dialog, 'Rate for Copywriting (GBP)')).toHaveValue(null);
    await chooseManager(user, dialog, 'Alex Admin');
    await user.click(press(dialog, 'Create project'));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    const bodies = sent('/instantiate');
    expect(bodies.map((body) => body.expected_version)).toEqual([3, 4]);
    expect(bodies[1]?.idempotency_key).toBe(bodies[0]?.idempotency_key);
  });
});
