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
