import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { json, mockService, storeSession } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { templateSetup } from '../templates';
import { ProjectTemplatesPage } from './ProjectTemplatesPage';

const TEMPLATE = {
  id: 'tpl1',
  name: 'Agency retainer',
  description: 'Monthly support',
  visibility: 'shared',
  currentVersion: 3,
  lastUsedAt: null,
  definition: {
    schema_version: 1,
    project: { budget_by: 'task_hours' },
    phases: [{ phase_id: 'a', name: 'Discovery', sort_order: 0 }],
    activities: [
      { task_id: 't1', phase_id: 'a' },
      { task_id: 't1', phase_id: null },
      { task_id: 't2', phase_id: null },
    ],
    require_project_manager: false,
  },
};

describe('project templates page', () => {
  it('counts distinct activities in the setup text', () => {
    expect(templateSetup(TEMPLATE.definition as never)).toBe(
      '1 phases · 2 activities · task hours',
    );
  });

  it('lists templates and archives one after the confirmation', async () => {
    storeSession();
    const { calls } = mockService({
      'GET /project-templates': [TEMPLATE],
      'GET /phases/catalog': [],
      'GET /tasks': [],
      'DELETE /project-templates/tpl1': { ok: true },
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/settings/project-templates', <ProjectTemplatesPage />);
    const row = (await screen.findByRole('cell', { name: /Agency retainer/ })).closest('tr')!;
    expect(within(row).getByText('Everyone')).toBeInTheDocument();
    expect(within(row).getByText('Never')).toBeInTheDocument();
    await user.click(within(row).getByRole('button', { name: 'Archive Agency retainer' }));
    const dialog = screen.getByRole('dialog', { name: 'Archive template "Agency retainer"?' });
    expect(calls.some((call) => call.init.method === 'DELETE')).toBe(false);
    await user.click(within(dialog).getByRole('button', { name: 'Archive' }));
    await waitFor(() => expect(calls.some((call) => call.init.method === 'DELETE')).toBe(true));
  });

  it('opens the builder from the new link and saves a template with ticked phases in order', async () => {
    storeSession();
    const { calls } = mockService({
      'GET /project-templates': [],
      'GET /phases/catalog': [
        { id: 'a', name: 'Discovery', sortOrder: 0 },
        { id: 'b', name: 'Build', sortOrder: 1 },
      ],
      'GET /tasks': [],
      'POST /project-templates': () => json({ ok: true }, 201),
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/settings/project-templates?new=1', <ProjectTemplatesPage />);
    expect(await screen.findByText('No project templates yet')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Save template' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Template name is required');

    await user.type(screen.getByRole('textbox', { name: 'Template name' }), 'Fixed build');
    await user.type(screen.getByRole('spinbutton', { name: 'Fixed fee ($)' }), '2500');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Budget by' }), 'project_hours');
    await user.type(screen.getByRole('spinbutton', { name: 'Budget amount (hours)' }), '10');
    await user.click(await screen.findByRole('checkbox', { name: 'Build' }));
    await user.click(screen.getByRole('checkbox', { name: 'Discovery' }));
    await user.click(
      screen.getByRole('checkbox', {
        name: 'Ask for a project manager when this template is used',
      }),
    );
    await user.click(screen.getByRole('button', { name: 'Save template' }));
    await waitFor(() => expect(calls.some((call) => call.init.method === 'POST')).toBe(true));
    const body = JSON.parse(String(calls.find((call) => call.init.method === 'POST')?.init.body));
    expect(body).toMatchObject({
      name: 'Fixed build',
      description: null,
      visibility: 'personal',
      definition: {
        schema_version: 1,
        project: {
          type: 'fixed',
          fee_minor: 250000,
          budget_by: 'project_hours',
          budget_amount: 36000,
        },
        phases: [
          { phase_id: 'b', name: 'Build', sort_order: 0 },
          { phase_id: 'a', name: 'Discovery', sort_order: 1 },
        ],
        require_project_manager: true,
      },
    });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Save template' })).toBeNull());
  });

  it('builds activity rows with their phase, billing, rate and activity budget', async () => {
    storeSession();
    const { calls } = mockService({
      'GET /project-templates': [],
      'GET /phases/catalog': [
        { id: 'a', name: 'Discovery', sortOrder: 0 },
        { id: 'b', name: 'Build', sortOrder: 1 },
      ],
      'GET /tasks': [
        { id: 't-design', name: 'Design', entryTypeBillable: true, defaultHourlyRateMinor: 9000 },
        {
          id: 't-support',
          name: 'Support',
          entryTypeBillable: null,
          defaultBillable: false,
          defaultHourlyRateMinor: null,
        },
        { id: 't-old', name: 'Old research', archivedAt: '2026-01-01T00:00:00Z' },
      ],
      'POST /project-templates': () => json({ ok: true }, 201),
    });
    const user = userEvent.setup({ delay: null });
    renderAt('/settings/project-templates?new=1', <ProjectTemplatesPage />);
    const activities = await screen.findByRole('group', { name: 'Activities' });
    const phase = within(activities).getByRole('combobox', { name: 'Phase' });
    const activity = within(activities).getByRole('combobox', { name: 'Activity' });
    const add = within(activities).getByRole('button', { name: '+ Add activity' });
    expect(within(activity).queryByRole('option', { name: 'Old research' })).toBeNull();

    await user.type(screen.getByRole('textbox', { name: 'Template name' }), 'Discovery sprint');
    await user.selectOptions(
      screen.getByRole('combobox', { name: 'Budget by' }),
      screen.getByRole('option', { name: 'Activity hours' }),
    );
    await user.click(await screen.findByRole('checkbox', { name: 'Discovery' }));
    await user.click(screen.getByRole('checkbox', { name: 'Build' }));
    await user.click(add);
    expect(within(activities).getByRole('alert')).toHaveTextContent('Choose an activity to add');

    // Picking an activity brings its billing and default rate.
    await user.selectOptions(phase, within(phase).getByRole('option', { name: 'Discovery' }));
    await user.selectOptions(activity, within(activity).getByRole('option', { name: 'Design' }));
    expect(within(activities).getByRole('textbox', { name: 'Rate ($)' })).toHaveValue('90');
    expect(within(activities).getByRole('checkbox', { name: 'Billable' })).toBeChecked();
    await user.type(within(activities).getByRole('textbox', { name: 'Budget (hours)' }), '12.5');
    await user.click(add);
    expect(within(activities).queryByRole('alert')).toBeNull();
    expect(within(activity).getByRole('option', { name: 'Design (already added)' })).toBeDisabled();

    await user.selectOptions(phase, within(phase).getByRole('option', { name: 'No phase' }));
    await user.selectOptions(activity, within(activity).getByRole('option', { name: 'Support' }));
    expect(within(activities).getByRole('checkbox', { name: 'Billable' })).not.toBeChecked();
    expect(within(activities).getByRole('textbox', { name: 'Rate ($)' })).toHaveValue('');
    await user.click(add);

    // A row bound to a phase leaves with the phase.
    await user.selectOptions(phase, within(phase).getByRole('option', { name: 'Build' }));
    await user.selectOptions(activity, within(activity).getByRole('option', { name: 'Design' }));
    await user.click(add);
    expect(
      within(activities).getByRole('spinbutton', { name: 'Rate for Design in Build ($)' }),
    ).toBeInTheDocument();
    await user.click(screen.getByRole('checkbox', { name: 'Build' }));
    expect(
      within(activities).queryByRole('spinbutton', { name: 'Rate for Design in Build ($)' }),
    ).toBeNull();
    expect(phase).toHaveValue('');

    await user.type(
      within(activities).getByRole('spinbutton', { name: 'Rate for Support ($)' }),
      '40',
    );
    await user.click(screen.getByRole('button', { name: 'Save template' }));
    await waitFor(() => expect(calls.some((call) => call.init.method === 'POST')).toBe(true));
    const body = JSON.parse(String(calls.find((call) => call.init.method === 'POST')?.init.body));
    expect(body.definition.phases).toEqual([{ phase_id: 'a', name: 'Discovery', sort_order: 0 }]);
    expect(body.definition.activities).toEqual([
      {
        task_id: 't-design',
        name: 'Design',
        phase_id: 'a',
        billable: true,
        hourly_rate_minor: 9000,
        budget_amount: 45000,
      },
      {
        task_id: 't-support',
        name: 'Support',
        phase_id: null,
        billable: false,
        hourly_rate_minor: 4000,
        budget_amount: null,
      },
    ]);
  });
});
