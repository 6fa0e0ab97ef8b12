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
});
