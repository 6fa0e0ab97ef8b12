import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { addDays, localDate } from '../src/lib/format/dates';
import {
  MEMBER,
  api,
  freshContextPerTest,
  origin,
  seriousViolations,
  signedInPage,
} from './browser';

const browserContext = freshContextPerTest();

/** The companion at the desktop popover's size. */
async function companion(page: Page): Promise<void> {
  await page.setViewportSize({ width: 380, height: 560 });
  await page.goto(`${origin()}/track?compact=1`);
  await page.getByRole('heading', { name: 'Favourites' }).waitFor();
}

const clockLabel = (page: Page) =>
  page.getByRole('timer').first().getAttribute('aria-label', { timeout: 5000 });

/** Stops whatever a failed earlier run left running, so each test starts idle. */
async function stopAnyTimer(page: Page): Promise<void> {
  await page.evaluate(async (api) => {
    await fetch(`${api}/time-entries/timer/stop`, {
      method: 'POST',
      headers: {
        Authorization: `Bearer ${localStorage.getItem('hl_at')}`,
        'Content-Type': 'application/json',
      },
      body: '{}',
    });
  }, `${origin()}/api`);
}

describe('companion', () => {
  it('starts a favourite, ticks, adjusts the elapsed time and stops', async () => {
    const page = await signedInPage(browserContext(), MEMBER);
    await stopAnyTimer(page);
    await companion(page);
    await page.getByText('No timer running').waitFor();

    await page.getByRole('button', { name: 'Start favourite: Website design' }).click();
    await page.getByRole('status').filter({ hasText: 'Recording' }).waitFor();
    const first = await clockLabel(page);
    await expect.poll(() => clockLabel(page), { timeout: 5000 }).not.toBe(first);

    await page.getByRole('button', { name: 'Adjust elapsed time' }).click();
    const elapsed = page.getByRole('textbox', { name: 'Elapsed' });
    await elapsed.fill('1:30');
    await elapsed.press('Enter');
    await expect.poll(() => clockLabel(page), { timeout: 5000 }).toMatch(/^1 hours, 30 minutes/);

    expect(await seriousViolations(page)).toEqual([]);

    await page.getByRole('button', { name: 'Stop timer', exact: true }).click();
    await page.getByText('No timer running').waitFor();
    // The stopped entry keeps the adjusted time.
    await page.getByText('Design review').first().waitFor();
  });

  it('adds an entry, edits it inline and deletes it', async () => {
    const page = await signedInPage(browserContext(), MEMBER);
    await companion(page);
    const notes = `Companion check ${Date.now()}`;

    await page.getByRole('button', { name: 'Add time' }).click();
    const form = page.getByRole('form', { name: 'Add time' });
    await form.getByRole('combobox', { name: 'Project' }).fill('Internal');
    await form.getByRole('combobox', { name: 'Project' }).press('Enter');
    await form.getByRole('combobox', { name: 'Activity' }).selectOption({ index: 1 });
    await form.getByRole('textbox', { name: 'Duration hours' }).fill('2');
    await form.getByRole('textbox', { name: 'Duration minutes' }).fill('15');
    await form.getByRole('textbox', { name: 'Notes' }).fill(notes);
    await form.getByRole('button', { name: 'Enter time' }).click();
    await form.waitFor({ state: 'detached' });

    const row = page.getByRole('listitem').filter({ hasText: notes });
    await row.getByText('2:15').waitFor();

    await page.getByRole('button', { name: `Edit entry: ${notes}` }).click();
    const editor = page.getByRole('group', { name: 'Edit entry' });
    await editor.getByRole('textbox', { name: 'Duration hours' }).fill('3');
    await editor.getByRole('textbox', { name: 'Notes' }).fill(`${notes} (edited)`);
    await editor.getByRole('textbox', { name: 'Notes' }).press('Enter');
    const edited = page.getByRole('listitem').filter({ hasText: `${notes} (edited)` });
    await edited.getByText('3:15').waitFor();

    await page.getByRole('button', { name: `Edit entry: ${notes} (edited)` }).click();
    await page
      .getByRole('group', { name: 'Edit entry' })
      .getByRole('button', { name: 'Delete' })
      .click();
    await page
      .getByRole('dialog', { name: 'Delete this time entry?' })
      .getByRole('button', { name: 'Delete entry' })
      .click();
    await edited.waitFor({ state: 'detached' });
  });

  it('shows a timer left running since an earlier day and stops it', async () => {
    const page = await signedInPage(browserContext(), MEMBER);
    await stopAnyTimer(page);
    const [favourite] = (await api(page, 'GET', '/favourites')) as {
      projectId: string;
      taskId: string;
      phaseId: string | null;
    }[];
    const notes = `Left running ${Date.now()}`;
    await api(page, 'POST', '/time-entries/timer/start', {
      project_id: favourite?.projectId,
      task_id: favourite?.taskId,
      phase_id: favourite?.phaseId ?? null,
      // Started yesterday (as the service's record has it) and never stopped.
      spent_date: addDays(localDate(new Date()), -1),
      notes,
    });

    await companion(page);
    await page.getByRole('status').filter({ hasText: 'Recording' }).waitFor();
    const card = page.getByRole('region', { name: 'Running timer' });
    await card.getByText(notes).waitFor();
    await card.getByRole('button', { name: 'Stop timer', exact: true }).click();
    await page.getByText('No timer running').waitFor();
    expect(await api(page, 'GET', '/time-entries/timer/current')).toBeNull();
  });

  it('finds no serious problem in the dark theme', async () => {
    const page = await signedInPage(browserContext(), MEMBER);
    await page.evaluate(() => localStorage.setItem('hl_theme', 'dark'));
    await companion(page);
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(
      'dark',
    );
    expect(await seriousViolations(page)).toEqual([]);
  });

  it('shows a change from another tab at once, without waiting for the poll', async () => {
    const page = await signedInPage(browserContext(), MEMBER);
    await stopAnyTimer(page);
    await companion(page);

    const other = await browserContext().newPage();
    // The second tab's 10-second poll never fires, so only the broadcast can update it.
    await other.addInitScript(() => {
      const original = window.setInterval.bind(window);
      window.setInterval = ((handler: TimerHandler, delay?: number, ...rest: unknown[]) =>
        delay === 10_000 ? 0 : original(handler, delay, ...rest)) as typeof window.setInterval;
    });
    await companion(other);
    await other.getByText('No timer running').waitFor();

    await page.getByRole('button', { name: 'Start favourite: Website design' }).click();
    await other.getByRole('status').filter({ hasText: 'Recording' }).waitFor({ timeout: 5000 });

    await other.getByRole('button', { name: 'Stop timer', exact: true }).click();
    await page.getByText('No timer running').waitFor({ timeout: 5000 });
  });
});
