import type { BrowserContext, Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  MANAGER,
  MEMBER,
  api,
  freshContextPerTest,
  origin,
  personContext,
  seriousViolations,
  serviceCall,
  signedInPage,
  unique,
} from './browser';
import type {
  PhasePayload,
  ProjectFields,
} from '../src/features/projects/api/manualProjectPayload';

const browserContext = freshContextPerTest();

const heading = (page: Page, name: string) =>
  page.getByRole('heading', { level: 1, name, exact: true });

interface Listed {
  id: string;
  name: string;
  clientId: string | null;
}

const FIXED_FEE: ProjectFields = {
  client_id: null,
  name: '',
  type: 'fixed',
  bill_by: 'project',
  hourly_rate_minor: null,
  fee_minor: 500000,
  budget_by: 'none',
  budget_amount: null,
  budget_is_monthly: false,
  over_budget_pct: null,
};

/** Creates a project through the service as the signed-in page's person. */
async function createProject(
  page: Page,
  project: Partial<ProjectFields> & { name: string },
  extra: { client_name?: string; phases?: PhasePayload[] } = {},
): Promise<Listed> {
  const payload = { project: { ...FIXED_FEE, ...project }, phases: [], ...extra };
  return (await api(page, 'POST', '/projects/manual', payload)) as Listed;
}

async function openProjects(page: Page): Promise<void> {
  await page.goto(`${origin()}/projects`);
  await heading(page, 'Projects').waitFor();
  await page.getByText(/^Showing \d+ of \d+ projects$/).waitFor();
}

const projectTable = (page: Page) => page.getByRole('table');
const listedNames = (page: Page) => projectTable(page).getByRole('link').allTextContents();
const listedIds = async (page: Page) =>
  (
    await projectTable(page)
      .getByRole('link')
      .evaluateAll((links) => links.map((link) => link.getAttribute('href') ?? ''))
  ).map((href) => decodeURIComponent(href.replace('/projects/', '')));

async function search(page: Page, text: string): Promise<void> {
  await page.getByRole('searchbox', { name: 'Search' }).fill(text);
}

/** A second person signed in beside the first, in a browser context of their own. */
async function withSecondPerson<T>(
  context: BrowserContext,
  who: { name: string; email: string },
  path: string,
  act: (page: Page) => Promise<T>,
): Promise<T> {
  const other = await personContext(context.browser()!);
  try {
    return await act(await signedInPage(other, who, path));
  } finally {
    await other.close();
  }
}

const optionTexts = (select: Locator) => select.locator('option').allTextContents();

describe('new project wizard', () => {
  it('creates a time-and-materials project for a new client with two reordered phases that an allocated member can pick', async () => {
    const uid = unique();
    const name = `Journey ${uid}`;
    const newPhase = `Wrap-up ${uid}`;
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    await heading(page, 'Projects').waitFor();

    await page.getByRole('button', { name: '+ New project' }).click();
    const dialog = page.getByRole('dialog', { name: 'New project' });
    await dialog.getByRole('textbox', { name: 'New client name' }).fill(`Client ${uid}`);
    await dialog.getByRole('textbox', { name: 'Project name' }).fill(name);
    await dialog
      .getByRole('combobox', { name: 'Type' })
      .selectOption({ label: 'Time & materials' });
    await dialog.getByRole('combobox', { name: 'Bill by' }).selectOption({ label: 'Project rate' });
    await dialog.getByRole('spinbutton', { name: 'Project hourly rate (USD)' }).fill('150');
    await dialog.getByRole('button', { name: 'Continue to phases' }).click();

    await dialog
      .getByRole('combobox', { name: 'Add existing phase' })
      .selectOption({ label: 'Discovery' });
    await dialog.getByRole('button', { name: '+ Add to project' }).click();
    await dialog.getByRole('button', { name: '+ Add phase' }).click();
    const drafts = dialog.getByRole('list', { name: 'Phases' }).getByRole('listitem');
    await expect.poll(() => drafts.count()).toBe(2);
    await drafts.nth(1).getByRole('textbox', { name: 'Phase name' }).fill(newPhase);
    await drafts.nth(0).getByRole('spinbutton', { name: 'Phase hourly rate (USD)' }).fill('120');
    await drafts.nth(1).getByRole('spinbutton', { name: 'Phase hourly rate (USD)' }).fill('95');

    // Space picks the new phase up, the arrow moves it above Discovery, Space drops it.
    const handle = dialog.getByRole('button', { name: `Reorder ${newPhase}` });
    await handle.focus();
    await handle.press('Space');
    await handle.press('ArrowUp');
    await handle.press('Space');
    await expect
      .poll(() => dialog.getByText(`Dropped ${newPhase}. Position 1 of 2.`).count())
      .toBe(1);
    expect(await drafts.getByRole('heading').allTextContents()).toEqual([newPhase, 'Discovery']);
    expect(await seriousViolations(page)).toEqual([]);

    await dialog.getByRole('button', { name: 'Review project' }).click();
    await dialog.getByText(`Client ${uid} (new)`).waitFor();
    expect(await dialog.getByRole('heading', { level: 3 }).allTextContents()).toEqual([
      name,
      newPhase,
      'Discovery',
    ]);
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await dialog.waitFor({ state: 'detached' });

    await search(page, uid);
    await expect.poll(() => listedNames(page)).toEqual([name]);
    await projectTable(page).getByRole('link', { name }).click();
    await heading(page, name).waitFor();
    const phaseRows = page.getByRole('table', { name: 'Project phases' }).getByRole('row');
    await expect.poll(() => phaseRows.count()).toBe(3);
    expect(await phaseRows.nth(1).textContent()).toContain(newPhase);
    expect(await phaseRows.nth(2).textContent()).toContain('Discovery');

    await page.getByRole('tab', { name: 'Team' }).click();
    await page.getByRole('combobox', { name: 'Person' }).selectOption({ label: MEMBER.name });
    await page.getByRole('button', { name: '+ Allocate person' }).click();
    await page.getByRole('table', { name: 'People allocations' }).getByText(MEMBER.name).waitFor();

    await withSecondPerson(browserContext(), MEMBER, '/day', async (member) => {
      await member.setViewportSize({ width: 380, height: 560 });
      await member.goto(`${origin()}/track?compact=1`);
      await member.getByRole('heading', { name: 'Favourites' }).waitFor();
      await member.getByRole('button', { name: 'Add time' }).click();
      const form = member.getByRole('form', { name: 'Add time' });
      const picker = form.getByRole('combobox', { name: 'Project' });
      await picker.fill(name);
      await form.getByRole('option', { name }).waitFor();
      await picker.press('Enter');
      const phase = form.getByRole('combobox', { name: 'Phase' });
      await expect.poll(() => optionTexts(phase)).toEqual(['No phase', newPhase, 'Discovery']);
    });
  });

  it('shows each step’s first failure, keeps what was typed and recovers from a refusal', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const taken = `Taken ${uid}`;
    await createProject(page, { name: taken }, { client_name: `Holder ${uid}` });
    await openProjects(page);

    await page.getByRole('button', { name: '+ New project' }).click();
    const dialog = page.getByRole('dialog', { name: 'New project' });
    const alert = dialog.getByRole('alert');
    const clientName = dialog.getByRole('textbox', { name: 'New client name' });
    const projectName = dialog.getByRole('textbox', { name: 'Project name' });
    const next = (label: string) => dialog.getByRole('button', { name: label }).click();

    // The project step.
    await clientName.fill(`Client ${uid}`);
    await next('Continue to phases');
    await expect.poll(() => alert.textContent()).toBe('Project name required.');
    expect(await clientName.inputValue()).toBe(`Client ${uid}`);
    await projectName.fill(taken);
    await clientName.fill('');
    await next('Continue to phases');
    await expect.poll(() => alert.textContent()).toBe('Select or name a client.');
    expect(await projectName.inputValue()).toBe(taken);
    await clientName.fill(`Client ${uid}`);
    await dialog
      .getByRole('combobox', { name: 'Type' })
      .selectOption({ label: 'Time & materials' });
    const rate = dialog.getByRole('spinbutton', { name: 'Project hourly rate (USD)' });
    await rate.fill('-5');
    await next('Continue to phases');
    await expect.poll(() => alert.textContent()).toBe('Enter a valid project hourly rate.');
    expect(await rate.inputValue()).toBe('-5');
    await rate.fill('');
    await next('Continue to phases');

    // The phases step: the checks run phase by phase.
    await dialog.getByRole('button', { name: '+ Add phase' }).click();
    await dialog.getByRole('button', { name: '+ Add phase' }).click();
    const drafts = dialog.getByRole('list', { name: 'Phases' }).getByRole('listitem');
    const phaseName = (index: number) =>
      drafts.nth(index).getByRole('textbox', { name: 'Phase name' });
    const phaseRate = (index: number) =>
      drafts.nth(index).getByRole('spinbutton', { name: 'Phase hourly rate (USD)' });
    await next('Review project');
    await expect.poll(() => alert.textContent()).toBe('Phase 1 needs a name.');
    await phaseName(0).fill(`  Design ${uid} `);
    await next('Review project');
    await expect
      .poll(() => alert.textContent())
      .toBe(`Design ${uid} needs a valid phase hourly rate.`);
    await phaseRate(0).fill('100');
    await phaseRate(1).fill('90');
    await phaseName(1).fill(`design ${uid}`);
    await next('Review project');
    await expect
      .poll(() => alert.textContent())
      .toBe(`Phase names must be unique. “design ${uid}” is repeated.`);
    expect([await phaseName(0).inputValue(), await phaseName(1).inputValue()]).toEqual([
      `  Design ${uid} `,
      `design ${uid}`,
    ]);
    await phaseName(1).fill(`Build-out ${uid}`);
    await next('Review project');

    // The review step: the service refuses a name in use and the dialog keeps everything.
    await next('Create project');
    await expect.poll(() => alert.textContent()).toBe(`A project named “${taken}” already exists.`);
    await next('Back');
    expect(await phaseName(1).inputValue()).toBe(`Build-out ${uid}`);
    await next('Back');
    expect(await projectName.inputValue()).toBe(taken);
    await projectName.fill(`Recovered ${uid}`);
    await next('Continue to phases');
    await next('Review project');
    await next('Create project');
    await dialog.waitFor({ state: 'detached' });

    await search(page, uid);
    await expect.poll(() => listedNames(page)).toEqual([`Recovered ${uid}`, taken]);
  });
});

describe('templates', () => {
  it('saves a project with its phases and an activity as a template', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const catalog = (await api(page, 'GET', '/phases/catalog')) as { id: string; name: string }[];
    const discovery = catalog.find((phase) => phase.name === 'Discovery');
    const phase = (fields: Partial<PhasePayload> & { name: string }): PhasePayload => ({
      pricing_model: 'time_and_materials',
      bill_by: 'tasks',
      invoice_by: 'actuals',
      effective_from: new Date().toISOString(),
      hourly_rate_minor: null,
      fixed_fee_minor: null,
      budget: null,
      ...fields,
    });
    const project = await createProject(
      page,
      { name: `Source ${uid}`, type: 'tm', bill_by: 'tasks', fee_minor: null },
      {
        client_name: `Client ${uid}`,
        phases: [
          phase({ phase_id: discovery?.id, name: 'Discovery' }),
          phase({ name: `Pilot ${uid}` }),
        ],
      },
    );

    await page.goto(`${origin()}/projects/${encodeURIComponent(project.id)}`);
    await heading(page, `Source ${uid}`).waitFor();
    const activities = page.getByRole('region', { name: 'Activities' });
    await activities
      .getByRole('combobox', { name: 'Phase' })
      .selectOption({ label: `Pilot ${uid}` });
    await activities
      .getByRole('combobox', { name: 'Activity' })
      .selectOption({ label: 'Copywriting' });
    await activities.getByRole('spinbutton', { name: /^Hourly rate/ }).fill('165');
    await activities.getByRole('button', { name: '+ Add activity' }).click();
    await page
      .getByRole('table', { name: 'Activity allocations' })
      .getByText('Copywriting')
      .waitFor();

    await page.getByRole('button', { name: 'Save as template' }).click();
    const dialog = page.getByRole('dialog', { name: 'Save as template' });
    const templateName = dialog.getByRole('textbox', { name: 'Template name' });
    expect(await templateName.inputValue()).toBe(`Source ${uid} template`);
    await templateName.fill('  ');
    await dialog.getByRole('button', { name: 'Save template' }).click();
    await expect
      .poll(() => dialog.getByRole('alert').textContent())
      .toBe('Template name is required');
    await templateName.fill(`Kit ${uid}`);
    await dialog
      .getByRole('textbox', { name: 'Description' })
      .fill('Discovery and a pilot, billed by activity');
    await dialog.getByRole('button', { name: 'Save template' }).click();
    await dialog.waitFor({ state: 'detached' });

    await page.goto(`${origin()}/settings/project-templates`);
    await heading(page, 'Project templates').waitFor();
    const row = page
      .getByRole('table', { name: 'Project templates' })
      .getByRole('row')
      .filter({ hasText: `Kit ${uid}` });
    await row.waitFor();
    expect(await row.getByRole('cell').allTextContents()).toEqual([
      `Kit ${uid}Discovery and a pilot, billed by activity`,
      'Only me',
      '2 phases · 1 activities · none',
      'Never',
      'Archive',
    ]);

    await row.getByRole('button', { name: `Archive Kit ${uid}` }).click();
    const confirm = page.getByRole('dialog', { name: `Archive template "Kit ${uid}"?` });
    await confirm.getByRole('button', { name: 'Archive' }).click();
    await row.waitFor({ state: 'detached' });
  });
  it('creates a project from a saved template with the project manager it asks for and an edited activity rate', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const source = await createProject(
      page,
      { name: `Source ${uid}`, type: 'tm', bill_by: 'tasks', fee_minor: null },
      {
        client_name: `Client ${uid}`,
        phases: [
          {
            name: `Pilot ${uid}`,
            pricing_model: 'time_and_materials',
            bill_by: 'tasks',
            invoice_by: 'actuals',
            effective_from: new Date().toISOString(),
            hourly_rate_minor: null,
            fixed_fee_minor: null,
            budget: null,
          },
        ],
      },
    );
    const [tasks, phases, members] = (await Promise.all([
      api(page, 'GET', '/tasks'),
      api(page, 'GET', `/projects/${source.id}/phases`),
      api(page, 'GET', '/members?status=active'),
    ])) as [{ id: string; name: string }[], { id: string; name: string }[], Listed[]];
    const pilot = phases.find((phase) => phase.name === `Pilot ${uid}`);
    const personId = (who: { name: string }) =>
      members.find((member) => member.name === who.name)?.id;
    await api(page, 'POST', `/projects/${source.id}/task-assignments`, {
      task_id: tasks.find((task) => task.name === 'Copywriting')?.id,
      phase_id: pilot?.id,
      billable: true,
      hourly_rate_minor: 16500,
    });
    // A project with a project manager makes a template that asks for one.
    await api(page, 'POST', `/projects/${source.id}/user-assignments`, {
      user_id: personId(MANAGER),
      is_project_manager: true,
      use_default_rates: true,
      hourly_rate_minor: null,
      cost_rate_minor: null,
    });

    await page.goto(`${origin()}/projects/${encodeURIComponent(source.id)}`);
    await heading(page, `Source ${uid}`).waitFor();
    await page.getByRole('button', { name: 'Save as template' }).click();
    const saving = page.getByRole('dialog', { name: 'Save as template' });
    await saving.getByRole('textbox', { name: 'Template name' }).fill(`Kit ${uid}`);
    await saving.getByRole('button', { name: 'Save template' }).click();
    await saving.waitFor({ state: 'detached' });

    const { defaultCurrency } = (await api(page, 'GET', '/orgs/me')) as { defaultCurrency: string };
    await openProjects(page);
    await page.getByRole('button', { name: '+ New project' }).click();
    const dialog = page.getByRole('dialog', { name: 'New project' });
    const projectName = dialog.getByRole('textbox', { name: 'Project name' });
    await dialog.getByRole('combobox', { name: 'Client' }).selectOption({ label: `Client ${uid}` });
    await projectName.fill(`From kit ${uid}`);
    await dialog
      .getByRole('combobox', { name: 'Start from' })
      .selectOption({ label: `Kit ${uid} (Only me)` });
    await dialog
      .getByText(
        'Template values are defaults. Review and change budgets, billing and activities below.',
      )
      .waitFor();
    expect(await dialog.getByRole('list', { name: 'Progress' }).count()).toBe(0);
    expect(await projectName.inputValue()).toBe(`From kit ${uid}`);
    expect(await dialog.getByRole('combobox', { name: 'Type' }).inputValue()).toBe('tm');
    expect(await dialog.getByRole('combobox', { name: 'Bill by' }).inputValue()).toBe('tasks');
    const activities = dialog.getByRole('table', { name: 'Activities' });
    const rate = activities.getByRole('spinbutton', {
      name: `Rate for Copywriting in Pilot ${uid} (${defaultCurrency.toUpperCase()})`,
    });
    expect(await rate.inputValue()).toBe('165');
    expect(await activities.getByRole('row').nth(1).getByRole('cell').first().textContent()).toBe(
      `Pilot ${uid}`,
    );
    await rate.fill('180');
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await expect
      .poll(() => dialog.getByRole('alert').textContent())
      .toBe('Select a project manager.');
    await dialog
      .getByRole('combobox', { name: 'Project manager' })
      .selectOption({ label: MEMBER.name });
    expect(await seriousViolations(page)).toEqual([]);
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await dialog.waitFor({ state: 'detached' });

    await search(page, uid);
    await expect.poll(() => listedNames(page)).toEqual([`From kit ${uid}`, `Source ${uid}`]);
    await projectTable(page)
      .getByRole('link', { name: `From kit ${uid}` })
      .click();
    await heading(page, `From kit ${uid}`).waitFor();
    const allocation = page
      .getByRole('table', { name: 'Activity allocations' })
      .getByRole('row')
      .filter({ hasText: 'Copywriting' });
    await expect
      .poll(() => allocation.getByRole('cell').allTextContents())
      .toEqual(expect.arrayContaining(['Copywriting', `Pilot ${uid}`, '180.00']));
    const made = new URL(page.url()).pathname.split('/').pop() ?? '';
    const [assignments, people, template] = (await Promise.all([
      api(page, 'GET', `/projects/${made}/task-assignments`),
      api(page, 'GET', `/projects/${made}/user-assignments`),
      api(page, 'GET', '/project-templates').then((list) =>
        (list as { name: string; lastUsedAt: string | null }[]).find(
          (item) => item.name === `Kit ${uid}`,
        ),
      ),
    ])) as [
      { hourlyRateMinor: number | null; billable: boolean }[],
      { userId: string; isProjectManager: boolean }[],
      { lastUsedAt: string | null } | undefined,
    ];
    expect(assignments).toMatchObject([{ hourlyRateMinor: 18000, billable: true }]);
    expect(people).toMatchObject([{ userId: personId(MEMBER), isProjectManager: true }]);
    expect(template?.lastUsedAt).not.toBeNull();
  });
});

describe('project list', () => {
  it('searches across fields, filters by type and sorts numerically with ties by id', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const website = await createProject(
      page,
      { name: `Website ${uid}`, type: 'tm', fee_minor: null },
      { client_name: `ACME ${uid} Ltd` },
    );
    await api(page, 'PATCH', `/projects/${website.id}`, { code: `ACME-${uid}` });
    const acme = website.clientId;
    const ten = await createProject(page, { name: `${uid} Project 10`, client_id: acme });
    const two = await createProject(page, { name: `${uid} Project 2`, client_id: acme });
    // Equal names to the list's collator, which ignores case: their ids decide.
    const twinA = await createProject(
      page,
      { name: `${uid} Twin` },
      { client_name: `Other ${uid}` },
    );
    const twinB = await createProject(page, { name: `${uid} twin`, client_id: twinA.clientId });
    const [firstTwin, secondTwin] = [twinA, twinB].sort((a, b) => (a.id < b.id ? -1 : 1));
    await openProjects(page);

    await search(page, uid);
    await expect
      .poll(() => listedIds(page))
      .toEqual([two.id, ten.id, firstTwin!.id, secondTwin!.id, website.id]);
    const projectHeading = page.getByRole('columnheader', { name: /^Project/ });
    expect(await projectHeading.getAttribute('aria-sort')).toBe('ascending');

    await projectHeading.getByRole('button').click();
    await expect
      .poll(() => listedIds(page))
      .toEqual([website.id, firstTwin!.id, secondTwin!.id, ten.id, two.id]);
    expect(await projectHeading.getAttribute('aria-sort')).toBe('descending');
    expect(await projectHeading.textContent()).toBe('Project ↓');

    const cases: { search: string; type?: string; expected: string[] }[] = [
      // The tokens hit different fields: the code and the name.
      { search: `acme web ${uid}`, expected: [website.id] },
      { search: `  ${uid.toUpperCase()}   PROJECT `, expected: [ten.id, two.id] },
      {
        search: uid,
        type: 'Fixed fee',
        expected: [firstTwin!.id, secondTwin!.id, ten.id, two.id],
      },
      { search: uid, type: 'Time & materials', expected: [website.id] },
      { search: `${uid} nothing-like-this`, expected: [] },
    ];
    const typeFilter = page.getByRole('combobox', { name: 'Type' });
    for (const item of cases) {
      await search(page, item.search);
      await typeFilter.selectOption(item.type ? { label: item.type } : { value: '' });
      if (item.expected.length === 0) {
        await page.getByText('No projects match your filters.').waitFor();
        continue;
      }
      await expect.poll(() => listedIds(page), { message: item.search }).toEqual(item.expected);
    }

    await page.getByRole('button', { name: 'Clear filters' }).first().click();
    expect(await page.getByRole('searchbox', { name: 'Search' }).inputValue()).toBe('');
    expect(await typeFilter.inputValue()).toBe('');
  });

  it('archives and unarchives a project, and keeps the status filter across a reload', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const name = `Shelved ${uid}`;
    await createProject(page, { name }, { client_name: `Client ${uid}` });
    await openProjects(page);
    await search(page, uid);
    const row = projectTable(page).getByRole('row').filter({ hasText: name });
    await row.getByText('Active', { exact: true }).waitFor();

    await row.getByRole('button', { name: `Archive ${name}` }).click();
    const confirm = page.getByRole('dialog', { name: `Archive “${name}”?` });
    await confirm
      .getByText(
        'The project will be hidden from active lists. Its time entries and history will be retained, and you can unarchive it later.',
      )
      .waitFor();
    await confirm.getByRole('button', { name: 'Archive' }).click();
    await page.getByText('No projects match your filters.').waitFor();

    const status = page.getByRole('combobox', { name: 'Status' });
    await status.selectOption({ label: 'Archived' });
    await expect.poll(() => new URL(page.url()).search).toBe('?status=archived');
    await row.getByText('Archived', { exact: true }).waitFor();

    await page.reload();
    await heading(page, 'Projects').waitFor();
    expect(await status.inputValue()).toBe('archived');
    await search(page, uid);
    await row.getByRole('button', { name: `Unarchive ${name}` }).click();
    await page
      .getByRole('dialog', { name: `Unarchive “${name}”?` })
      .getByRole('button', { name: 'Unarchive' })
      .click();
    await page.getByText('No projects match your filters.').waitFor();

    await status.selectOption({ label: 'Active' });
    await row.getByText('Active', { exact: true }).waitFor();
    expect(new URL(page.url()).search).toBe('');
  });

  it('shows a member the list without the manager’s controls, and the service refuses their changes', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const project = await createProject(
      page,
      { name: `Guarded ${uid}` },
      { client_name: `Client ${uid}` },
    );
    // Allocated, so the member sees the project and is refused rather than told it is not there.
    const members = (await api(page, 'GET', '/members')) as { id: string; name: string }[];
    await api(page, 'POST', `/projects/${project.id}/user-assignments`, {
      user_id: members.find((person) => person.name === MEMBER.name)?.id,
      is_project_manager: false,
      use_default_rates: true,
      hourly_rate_minor: null,
      cost_rate_minor: null,
    });

    await withSecondPerson(browserContext(), MEMBER, '/projects', async (member) => {
      await heading(member, 'Projects').waitFor();
      await member.getByText(/^Showing \d+ of \d+ projects$/).waitFor();
      await search(member, uid);
      await expect.poll(() => listedNames(member)).toEqual([`Guarded ${uid}`]);
      for (const control of [
        member.getByRole('button', { name: '+ New project' }),
        member.getByRole('link', { name: 'New template' }),
        member.getByRole('button', { name: /^(Archive|Unarchive)/ }),
      ])
        expect(await control.count()).toBe(0);

      const refusals: { method: string; path: string; body?: unknown }[] = [
        {
          method: 'POST',
          path: '/projects/manual',
          body: {
            project: { ...FIXED_FEE, name: `Member ${uid}` },
            client_name: `Client ${uid}`,
            phases: [],
          },
        },
        { method: 'DELETE', path: `/projects/${project.id}` },
        {
          method: 'POST',
          path: `/project-templates/from-project/${project.id}`,
          body: { name: `Member ${uid}`, description: null, visibility: 'shared' },
        },
      ];
      for (const refusal of refusals) {
        const response = await serviceCall(member, refusal.method, refusal.path, refusal.body);
        expect({ ...refusal, status: response.status }).toEqual({ ...refusal, status: 403 });
        expect(response.body).toMatchObject({
          error: expect.any(String),
          message: expect.any(String),
          code: expect.any(String),
        });
      }
    });

    const all = (await api(page, 'GET', '/projects?status=all')) as (Listed & {
      archivedAt: string | null;
    })[];
    expect(
      all
        .filter((listed) => listed.name.includes(uid))
        .map((listed) => [listed.name, listed.archivedAt !== null]),
    ).toEqual([[`Guarded ${uid}`, false]]);
  });
});

describe('accessibility', () => {
  const pages: {
    name: string;
    path: (page: Page) => Promise<string> | string;
    ready: (page: Page) => Locator;
  }[] = [
    {
      name: '/projects',
      path: () => '/projects',
      ready: (page) => page.getByText(/^Showing \d+ of \d+ projects$/),
    },
    {
      name: '/projects/:id',
      path: async (page) => {
        const projects = (await api(page, 'GET', '/projects')) as Listed[];
        const seeded = projects.find((project) => project.name === 'Brand refresh');
        return `/projects/${encodeURIComponent(seeded?.id ?? 'missing')}`;
      },
      ready: (page) => page.getByRole('table', { name: 'Project phases' }),
    },
    {
      name: '/settings/project-templates',
      path: () => '/settings/project-templates?new=1',
      ready: (page) => page.getByRole('heading', { name: 'Build a template from scratch' }),
    },
    {
      name: '/settings/phases',
      path: () => '/settings/phases',
      ready: (page) => page.getByText('Discovery', { exact: true }),
    },
    {
      name: '/settings/activities',
      path: () => '/settings/activities',
      ready: (page) => page.getByText('Copywriting', { exact: true }),
    },
  ];
  const cases = pages.flatMap((entry) => ['light', 'dark'].map((theme) => ({ ...entry, theme })));

  it.each(cases)('finds no serious problem on $name ($theme)', async ({ path, ready, theme }) => {
    await browserContext().addInitScript((value) => localStorage.setItem('hl_theme', value), theme);
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    await page.goto(`${origin()}${await path(page)}`);
    await ready(page).first().waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(
      theme,
    );
    expect(await seriousViolations(page)).toEqual([]);
  });
});
