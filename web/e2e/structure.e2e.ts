import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  MANAGER,
  api,
  freshContextPerTest,
  origin,
  seriousViolations,
  signedInPage,
  unique,
} from './browser';

const browserContext = freshContextPerTest();

const heading = (page: Page, name: string) =>
  page.getByRole('heading', { level: 1, name, exact: true });

interface ListedActivity {
  id: string;
  name: string;
  defaultHourlyRateMinor: number | null;
  phaseNames: string[] | null;
  archivedAt: string | null;
}

/** Creates an activity of the preconfigured billable type through the service. */
async function createActivity(
  page: Page,
  name: string,
  rateMinor: number | null,
): Promise<ListedActivity> {
  const types = (await api(page, 'GET', '/entry-types')) as { id: string; systemKey: string }[];
  await api(page, 'POST', '/tasks', {
    name,
    entry_type_id: types.find((type) => type.systemKey === 'billable_work')?.id,
    default_hourly_rate_minor: rateMinor,
    phase_ids: [],
  });
  const created = await activityNamed(page, name);
  if (!created) throw new Error(`${name} is not listed after its creation`);
  return created;
}

async function activityNamed(page: Page, name: string): Promise<ListedActivity | undefined> {
  const all = (await api(page, 'GET', '/tasks?status=all')) as ListedActivity[];
  return all.find((activity) => activity.name === name);
}

async function openActivities(page: Page): Promise<void> {
  await page.goto(`${origin()}/settings/activities`);
  await heading(page, 'Activities').waitFor();
  await page.getByRole('list', { name: 'Activities' }).waitFor();
}

const selectedTexts = (select: Locator) =>
  select.locator('option:checked').evaluateAll((options) => options.map((o) => o.textContent));

describe('phase pricing on the project page', () => {
  it('saves a fixed fee and a phase rate that are still there after a reload', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const research = `Research ${uid}`;
    const rollout = `Rollout ${uid}`;
    const project = (await api(page, 'POST', '/projects/manual', {
      project: {
        client_id: null,
        name: `Priced ${uid}`,
        type: 'tm',
        bill_by: 'project',
        hourly_rate_minor: 15000,
        fee_minor: null,
        budget_by: 'none',
        budget_amount: null,
        budget_is_monthly: false,
        over_budget_pct: null,
      },
      client_name: `Client ${uid}`,
      phases: [],
    })) as { id: string };

    await page.goto(`${origin()}/projects/${encodeURIComponent(project.id)}`);
    await heading(page, `Priced ${uid}`).waitFor();
    const card = page.getByRole('region', { name: 'Phases', exact: true });
    const table = card.getByRole('table', { name: 'Project phases' });
    for (const name of [research, rollout]) {
      await card.getByRole('textbox', { name: 'New phase' }).fill(name);
      await card.getByRole('button', { name: '+ Add phase' }).click();
      await table.getByRole('row').filter({ hasText: name }).waitFor();
    }
    const pricingCell = (name: string) =>
      table.getByRole('row').filter({ hasText: name }).getByRole('cell').nth(2);
    await expect
      .poll(() => pricingCell(research).textContent())
      .toBe('Project default · Time & materials150.00/hour');

    await table.getByRole('button', { name: `Edit pricing for ${research}` }).click();
    let form = page.getByRole('form', { name: `Pricing for ${research}` });
    await form.getByRole('combobox', { name: 'Pricing' }).selectOption({ label: 'Fixed fee' });
    await form.getByRole('button', { name: 'Save pricing' }).click();
    await expect
      .poll(() => form.getByRole('alert').textContent())
      .toBe('Enter the fixed fee for this phase.');
    await form.getByRole('textbox', { name: /^Fixed fee \(/ }).fill('2500');
    await form.getByRole('combobox', { name: 'Invoice by' }).selectOption({ label: 'Upfront' });
    await form.getByRole('button', { name: 'Save pricing' }).click();
    await form.waitFor({ state: 'detached' });

    await table.getByRole('button', { name: `Edit pricing for ${rollout}` }).click();
    form = page.getByRole('form', { name: `Pricing for ${rollout}` });
    await form
      .getByRole('combobox', { name: 'Pricing' })
      .selectOption({ label: 'Time & materials' });
    await form
      .getByRole('combobox', { name: 'Rate source' })
      .selectOption({ label: 'Phase hourly rate' });
    await form.getByRole('textbox', { name: /^Hourly rate \(/ }).fill('95.5');
    await form.getByRole('button', { name: 'Save pricing' }).click();
    await form.waitFor({ state: 'detached' });

    const expected = async () => [
      await pricingCell(research).textContent(),
      await pricingCell(rollout).textContent(),
    ];
    await expect.poll(expected).toEqual(['Fixed fee2,500.00', 'Time & materials95.50/hour']);
    await page.reload();
    await heading(page, `Priced ${uid}`).waitFor();
    await expect.poll(expected).toEqual(['Fixed fee2,500.00', 'Time & materials95.50/hour']);

    // The invoicing choice is not in the table; the editor shows what was stored.
    await table.getByRole('button', { name: `Edit pricing for ${research}` }).click();
    form = page.getByRole('form', { name: `Pricing for ${research}` });
    expect(await form.getByRole('combobox', { name: 'Pricing' }).inputValue()).toBe('fixed_fee');
    expect(await form.getByRole('textbox', { name: /^Fixed fee \(/ }).inputValue()).toBe('2500');
    expect(await form.getByRole('combobox', { name: 'Invoice by' }).inputValue()).toBe('upfront');
  });
});

describe('activities page', () => {
  it('saves a default rate and phases in the row, refusing an invalid rate without a change', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const name = `Survey ${uid}`;
    await createActivity(page, name, 10000);
    await openActivities(page);

    const row = page
      .getByRole('list', { name: 'Activities' })
      .getByRole('listitem')
      .filter({ hasText: name });
    const rate = row.getByRole('textbox', { name: `Default rate for ${name}` });
    const saveRate = row.getByRole('button', { name: `Save rate for ${name}` });
    expect(await rate.inputValue()).toBe('100.00');
    await rate.fill('150.5');
    await saveRate.click();
    await expect
      .poll(async () => (await activityNamed(page, name))?.defaultHourlyRateMinor)
      .toBe(15050);

    for (const bad of ['-3', '12x']) {
      await rate.fill(bad);
      await saveRate.click();
      await expect
        .poll(() => row.getByRole('alert').textContent(), { message: bad })
        .toBe(`Enter a non-negative default rate for ${name}`);
    }
    expect((await activityNamed(page, name))?.defaultHourlyRateMinor).toBe(15050);

    const phases = row.getByRole('listbox', { name: `Phases for ${name}` });
    expect(await row.getByText('Any phase', { exact: true }).count()).toBe(1);
    await phases.selectOption([{ label: 'Build' }, { label: 'Launch' }]);
    await expect
      .poll(async () => (await activityNamed(page, name))?.phaseNames)
      .toEqual(['Build', 'Launch']);
    await row.getByText('Any phase', { exact: true }).waitFor({ state: 'detached' });

    await page.reload();
    await heading(page, 'Activities').waitFor();
    expect(await rate.inputValue()).toBe('150.50');
    await expect.poll(() => selectedTexts(phases)).toEqual(['Build', 'Launch']);
  });

  it('suggests similar names, archived ones too, while a new activity is named', async () => {
    const uid = unique();
    const page = await signedInPage(browserContext(), MANAGER, '/projects');
    const ledger = `Ledger ${uid}`;
    await createActivity(page, ledger, null);
    const shelved = await createActivity(page, `${ledger} review`, null);
    await api(page, 'DELETE', `/tasks/${shelved.id}`);
    await openActivities(page);
    const list = page.getByRole('list', { name: 'Activities' });
    await list.getByText(ledger, { exact: true }).waitFor();
    expect(await list.getByText(`${ledger} review`).count()).toBe(0);

    await page.getByRole('button', { name: '+ New activity' }).click();
    const input = page.getByRole('textbox', { name: 'Activity name' });
    await input.fill(`ledger-${uid.toUpperCase()}!`);
    const line = page.getByText(/^Similar existing activities:/);
    await expect
      .poll(() => line.textContent())
      .toBe(`Similar existing activities: ${ledger}, ${ledger} review`);
    expect(await input.getAttribute('aria-describedby')).toBe(await line.getAttribute('id'));

    await input.fill(`Ledger ${uid} close`);
    await page.getByRole('textbox', { name: 'Default rate ($)' }).fill('80');
    await page.getByRole('button', { name: 'Create activity' }).click();
    await input.waitFor({ state: 'detached' });
    await list.getByText(`Ledger ${uid} close`, { exact: true }).waitFor();
    expect((await activityNamed(page, `Ledger ${uid} close`))?.defaultHourlyRateMinor).toBe(8000);
  });

  it.each(['light', 'dark'])(
    'finds no serious accessibility problem with suggestions shown (%s)',
    async (theme) => {
      await browserContext().addInitScript(
        (value) => localStorage.setItem('hl_theme', value),
        theme,
      );
      const page = await signedInPage(browserContext(), MANAGER, '/projects');
      await openActivities(page);
      await page.getByRole('button', { name: '+ New activity' }).click();
      await page.getByRole('textbox', { name: 'Activity name' }).fill('Copywriter');
      await page.getByText('Similar existing activities: Copywriting', { exact: true }).waitFor();
      expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(
        theme,
      );
      expect(await seriousViolations(page)).toEqual([]);
    },
  );
});
