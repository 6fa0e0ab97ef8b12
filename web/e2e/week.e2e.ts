import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { addDays, formatDayLabel, localDate, startOfWeek } from '../src/lib/format/dates';
import {
  MEMBER,
  api,
  freshContextPerTest,
  origin,
  seriousViolations,
  signedInPage,
} from './browser';

const browserContext = freshContextPerTest();

interface Entry {
  id: string;
  projectId: string;
  phaseId: string | null;
  taskId: string;
  spentDate: string;
  hoursSeconds: number;
}

const grid = (page: Page) => page.getByRole('table', { name: 'Week timesheet' });

/** The person's entries on one day, as the service holds them. */
const entriesOn = async (page: Page, date: string) =>
  (await api(page, 'GET', `/time-entries?from=${date}&to=${date}`)) as Entry[];

/** Opens a cell, types the text and leaves the field with Enter, as a person would. */
async function typeInCell(page: Page, name: RegExp, text: string) {
  await grid(page).getByRole('button', { name }).first().click();
  const field = page.getByRole('textbox', { name: /^Enter time for / });
  await field.fill(text);
  await field.press('Enter');
}

/** The week after this one, where the seeded weeks leave nothing logged or submitted. */
async function nextWeek(page: Page) {
  const settings = (await api(page, 'GET', '/orgs/me')) as { weekStartDay?: number };
  const first = addDays(startOfWeek(localDate(new Date()), settings.weekStartDay ?? 1), 7);
  await page.goto(`${origin()}/week`);
  await page.getByRole('button', { name: 'Next week' }).click();
  await page
    .getByRole('heading', { level: 2, name: new RegExp(`^${formatDayLabel(first)} – `) })
    .waitFor();
  return first;
}

describe('week view', () => {
  it('logs, changes and clears hours from the grid, then submits the week for review', async () => {
    const page = await signedInPage(browserContext(), MEMBER, '/week');
    await grid(page).waitFor();
    const first = await nextWeek(page);
    const tuesday = addDays(first, 1);
    const wednesday = addDays(first, 2);
    const onTuesday = new RegExp(` on ${formatDayLabel(tuesday)}, no time$`);
    const onWednesday = new RegExp(` on ${formatDayLabel(wednesday)}, no time$`);

    // A mistyped value is refused with the hint and nothing is saved; the fix goes through.
    await typeInCell(page, onTuesday, 'two');
    await page.getByRole('alert').filter({ hasText: 'Enter hours as 5, 5:30, or 5.5' }).waitFor();
    const field = page.getByRole('textbox', { name: /^Enter time for / });
    await field.fill('2');
    await field.press('Enter');
    await expect
      .poll(async () => (await entriesOn(page, tuesday)).map((e) => e.hoursSeconds))
      .toEqual([7200]);
    await page.getByRole('alert').filter({ hasText: 'Enter hours' }).waitFor({ state: 'detached' });

    // A second entry in the same cell, as another device would add it.
    const [created] = await entriesOn(page, tuesday);
    await api(page, 'POST', '/time-entries', {
      project_id: created!.projectId,
      task_id: created!.taskId,
      phase_id: created!.phaseId,
      spent_date: tuesday,
      hours_seconds: 3600,
      notes: 'From the phone',
      idempotency_key: crypto.randomUUID(),
    });
    const both = grid(page).getByRole('button', {
      name: new RegExp(` on ${formatDayLabel(tuesday)}, 3\\.0 hours$`),
    });
    await both.waitFor({ timeout: 20_000 });

    // Down to half an hour: the later entry goes, the first keeps 30 minutes.
    await both.click();
    await page.getByRole('textbox', { name: /^Enter time for / }).fill('0.5');
    await page.getByRole('textbox', { name: /^Enter time for / }).press('Enter');
    await expect
      .poll(async () => (await entriesOn(page, tuesday)).map((e) => [e.id, e.hoursSeconds]))
      .toEqual([[created!.id, 1800]]);

    // Another day: logged, then cleared, which deletes it.
    await typeInCell(page, onWednesday, '1:15');
    await expect.poll(async () => (await entriesOn(page, wednesday)).length).toBe(1);
    await grid(page)
      .getByRole('button', { name: new RegExp(` on ${formatDayLabel(wednesday)}, 1\\.25 hours$`) })
      .click();
    await page.getByRole('textbox', { name: /^Enter time for / }).fill('0');
    await page.getByRole('textbox', { name: /^Enter time for / }).press('Enter');
    await expect.poll(async () => (await entriesOn(page, wednesday)).length).toBe(0);
    await expect
      .poll(() =>
        grid(page)
          .getByRole('row', { name: /^Total/ })
          .textContent(),
      )
      .toMatch(/0\.5$/);

    expect(await seriousViolations(page)).toEqual([]);

    const approval = page.getByRole('region', { name: 'Approval' });
    await approval.getByText('Not submitted').waitFor();
    await approval.getByRole('button', { name: 'Submit week' }).click();
    await approval.getByText('Pending review').waitFor();
    expect(await approval.getByRole('button', { name: /Submit week/ }).count()).toBe(0);

    // The service holds the submission: a fresh load shows the same, and a week waiting for
    // review can still be corrected (only approval locks it).
    await nextWeek(page);
    await page.getByRole('region', { name: 'Approval' }).getByText('Pending review').waitFor();
    expect(
      await grid(page)
        .getByRole('button', { name: /^Enter time for / })
        .count(),
    ).toBeGreaterThan(0);
  });

  it.each(['light', 'dark'])('finds no serious problem in the %s theme', async (theme) => {
    await browserContext().addInitScript((value) => localStorage.setItem('hl_theme', value), theme);
    const page = await signedInPage(browserContext(), MEMBER, '/week');
    await grid(page).waitFor();
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(
      theme,
    );
    await grid(page)
      .getByRole('button', { name: /^Enter time for / })
      .first()
      .click();
    expect(await seriousViolations(page)).toEqual([]);
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 390, height: 844 });
    expect(await seriousViolations(page)).toEqual([]);
  });
});
