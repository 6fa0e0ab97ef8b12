import type { BrowserContext, Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { formatDuration } from '../src/lib/format/duration';
import {
  MANAGER,
  MEMBER,
  api,
  freshContextPerTest,
  origin,
  personContext,
  seriousViolations,
  signedInPage,
  unique,
} from './browser';

const browserContext = freshContextPerTest();

/** A billable activity that belongs to no phase, so a project without phases offers it. */
const ACTIVITY = 'Project management';
const HOUR = 3600;
const MINUTE = 60;

interface Entry {
  id: string;
  spentDate: string;
  hoursSeconds: number;
  billable: boolean;
  productive?: boolean | null;
  isRunning: boolean;
  notes: string | null;
}

interface Sums {
  productive: number;
  billable: number;
  nonBillable: number;
  count: number;
}

/** The stopped time the service holds for the signed-in person on one day. */
async function loggedOn(page: Page, date: string): Promise<Sums> {
  const me = (await api(page, 'GET', '/auth/me')) as { id: string };
  const entries = (await api(
    page,
    'GET',
    `/time-entries?from=${date}&to=${date}&user_id=${me.id}`,
  )) as Entry[];
  const sums: Sums = { productive: 0, billable: 0, nonBillable: 0, count: entries.length };
  for (const entry of entries) {
    if (entry.isRunning || entry.productive === false) continue;
    sums.productive += entry.hoursSeconds;
    if (entry.billable) sums.billable += entry.hoursSeconds;
    else sums.nonBillable += entry.hoursSeconds;
  }
  return sums;
}

/** The browser's own calendar date, which is the day the page calls today. */
const browserToday = (page: Page) =>
  page.evaluate(() => {
    const now = new Date();
    const pad = (value: number) => String(value).padStart(2, '0');
    return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  });

const nextDate = (date: string) =>
  new Date(Date.parse(`${date}T00:00:00Z`) + 24 * HOUR * 1000).toISOString().slice(0, 10);

const totals = (page: Page) => page.getByRole('group', { name: 'Day totals' });

/** The productive total on the hero clock as "H:MM", read from its accessible name. */
async function shownTotal(page: Page): Promise<string> {
  const label = await totals(page).getByRole('timer').getAttribute('aria-label');
  const match = /^(\d+) hours, (\d+) minutes/.exec(label ?? '');
  return match ? `${match[1]}:${match[2]}` : `unreadable clock "${label}"`;
}

const splitText = (sums: Pick<Sums, 'billable' | 'nonBillable'>) =>
  `Billable ${formatDuration(sums.billable)} · Non-billable ${formatDuration(sums.nonBillable)}`;

/** Waits until the hero shows these totals, the figures a person reads off the page. */
async function expectTotals(page: Page, sums: Sums): Promise<void> {
  await expect.poll(() => shownTotal(page)).toBe(formatDuration(sums.productive));
  await totals(page).getByText(splitText(sums), { exact: true }).waitFor();
  const count = `Today · ${sums.count} ${sums.count === 1 ? 'entry' : 'entries'}`;
  await page.getByRole('heading', { level: 2, name: count, exact: true }).waitFor();
}

const heading = (page: Page, name: string) =>
  page.getByRole('heading', { level: 1, name, exact: true });

const entryRows = (page: Page) =>
  page.getByRole('region', { name: /^Today · / }).getByRole('listitem');
const duration = (row: Locator) => row.locator('.day-entry-duration');
const rowWith = (page: Page, text: string) => entryRows(page).filter({ hasText: text });

/** A second person signed in beside the first, in a browser context of their own. */
async function asManager<T>(context: BrowserContext, act: (page: Page) => Promise<T>): Promise<T> {
  const other = await personContext(context.browser()!);
  try {
    return await act(await signedInPage(other, MANAGER, '/projects'));
  } finally {
    await other.close();
  }
}

interface MemberProject {
  id: string;
  name: string;
  activityId: string;
}

/**
 * A time-and-materials project, budgeted by project hours when asked, with one
 * phase-free activity allocated and the member on its team, made by a manager through the service.
 */
async function projectForMember(
  context: BrowserContext,
  budgetSeconds: number | null,
): Promise<MemberProject> {
  return asManager(context, async (manager) => {
    const name = `Day ${unique()}`;
    const project = (await api(manager, 'POST', '/projects/manual', {
      project: {
        client_id: null,
        name,
        type: 'tm',
        bill_by: 'project',
        hourly_rate_minor: 15000,
        fee_minor: null,
        budget_by: budgetSeconds === null ? 'none' : 'project_hours',
        budget_amount: budgetSeconds,
        budget_is_monthly: false,
        over_budget_pct: budgetSeconds === null ? null : 80,
      },
      phases: [],
    })) as { id: string };
    const activities = (await api(manager, 'GET', '/tasks')) as { id: string; name: string }[];
    const activity = activities.find((candidate) => candidate.name === ACTIVITY);
    if (!activity) throw new Error(`the demo seed has no "${ACTIVITY}" activity`);
    await api(manager, 'POST', `/projects/${project.id}/task-assignments`, {
      task_id: activity.id,
      phase_id: null,
      billable: true,
    });
    const people = (await api(manager, 'GET', '/members?status=active')) as {
      id: string;
      email?: string;
    }[];
    const member = people.find((person) => person.email === MEMBER.email);
    if (!member) throw new Error('the demo seed has no member');
    await api(manager, 'POST', `/projects/${project.id}/user-assignments`, { user_id: member.id });
    return { id: project.id, name, activityId: activity.id };
  });
}

/** Stops whatever a failed earlier test left running, so each test starts idle. */
async function stopAnyTimer(page: Page): Promise<void> {
  const current = await api(page, 'GET', '/time-entries/timer/current');
  if (current) await api(page, 'POST', '/time-entries/timer/stop', {});
}

const hero = (page: Page) => page.getByRole('region', { name: 'Timer and totals' });

async function openDay(page: Page): Promise<void> {
  await page.goto(`${origin()}/day`);
  await heading(page, 'Today').waitFor();
}

const plus = (sums: Sums, seconds: number, entries = 1): Sums => ({
  productive: sums.productive + seconds,
  billable: sums.billable + seconds,
  nonBillable: sums.nonBillable,
  count: sums.count + entries,
});

async function editDuration(row: Locator, text: string): Promise<void> {
  await row.getByRole('button', { name: /^Edit entry: / }).click();
  const editor = row.getByRole('group', { name: /^Edit / });
  await editor.getByRole('textbox', { name: 'Hours' }).fill(text);
  await editor.getByRole('textbox', { name: 'Hours' }).press('Enter');
  await editor.waitFor({ state: 'detached' });
}

describe('day view', () => {
  it('adds a timed entry over budget, edits, copies, resumes and stops it with the totals following', async () => {
    const page = await signedInPage(browserContext(), MEMBER, '/day');
    await stopAnyTimer(page);
    const project = await projectForMember(browserContext(), HOUR);
    const today = await browserToday(page);
    const tomorrow = nextDate(today);
    // Two hours already spent against a one-hour budget put the project over it.
    await api(page, 'POST', '/time-entries', {
      project_id: project.id,
      task_id: project.activityId,
      phase_id: null,
      spent_date: today,
      hours_seconds: 2 * HOUR,
      notes: 'Earlier design work',
    });
    await openDay(page);
    const base = await loggedOn(page, today);
    await expectTotals(page, base);

    const notes = `Poster layouts ${unique()}`;
    await hero(page).getByRole('button', { name: 'Add entry' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add entry' });
    await dialog.getByRole('combobox', { name: 'Project' }).selectOption({ label: project.name });
    await dialog.getByRole('combobox', { name: 'Activity' }).selectOption({ label: ACTIVITY });
    await dialog
      .getByRole('alert')
      .filter({ hasText: /^Project is over budget\./ })
      .waitFor();
    // The service reports nothing left once a budget is spent, so only the typed hours count as over.
    await dialog.getByText(/^Available: 0:00( · |$)/).waitFor();
    await dialog.getByRole('textbox', { name: 'Hours' }).fill('2');
    await dialog.getByText(/^Available: 0:00 → over by 2:00/).waitFor();
    await dialog.getByRole('textbox', { name: 'Notes' }).fill(notes);
    await dialog.getByRole('button', { name: 'Start Timer' }).click();
    await dialog.waitFor({ state: 'detached' });

    // The typed hours are the timer's starting elapsed time; only stopped time is "logged".
    await hero(page).getByText('Recording').waitFor();
    await expect.poll(() => shownTotal(page)).toBe(formatDuration(base.productive + 2 * HOUR));
    await totals(page)
      .getByText(`${formatDuration(base.productive)} logged · timer running`, { exact: true })
      .waitFor();
    await hero(page).getByRole('button', { name: 'Stop timer' }).click();
    await hero(page).getByText('No timer running').waitFor();
    const row = rowWith(page, notes);
    await expect.poll(() => row.count()).toBe(1);
    await expectTotals(page, plus(base, 2 * HOUR));
    await expect.poll(() => duration(row).textContent()).toBe('2:00');

    await editDuration(row, '1.5');
    await expect.poll(() => duration(row).textContent()).toBe('1:30');
    await expectTotals(page, plus(base, 90 * MINUTE));

    await row.getByRole('button', { name: /^Copy entry: / }).click();
    const copy = page.getByRole('dialog', { name: 'Copy entry' });
    expect(await copy.getByRole('textbox', { name: 'Hours' }).inputValue()).toBe('1:30');
    expect(await copy.getByRole('button', { name: 'Start Timer' }).count()).toBe(0);
    await copy.getByLabel('Date').fill(tomorrow);
    await copy.getByRole('button', { name: 'Save copy' }).click();
    await copy.waitFor({ state: 'detached' });
    // The copy lands on tomorrow; today and the source stay as they were.
    await expectTotals(page, plus(base, 90 * MINUTE));
    expect(await duration(row).textContent()).toBe('1:30');
    const tomorrowSums = await loggedOn(page, tomorrow);
    expect(tomorrowSums.productive).toBeGreaterThanOrEqual(90 * MINUTE);
    await page.getByRole('button', { name: 'Next day' }).click();
    await page.getByRole('button', { name: 'Today', exact: true }).waitFor();
    await expect.poll(() => rowWith(page, notes).count()).toBe(1);
    await expect.poll(() => duration(rowWith(page, notes)).textContent()).toBe('1:30');
    await expectTotals(page, tomorrowSums);
    await page.getByRole('button', { name: 'Today', exact: true }).click();
    await heading(page, 'Today').waitFor();
    await expectTotals(page, plus(base, 90 * MINUTE));

    await row.getByRole('button', { name: /^Resume timer: / }).click();
    const running = entryRows(page).filter({ hasText: 'Recording' });
    await expect.poll(() => running.count()).toBe(1);
    const resume = row.getByRole('button', { name: /^Resume timer: / });
    await expect.poll(() => resume.isDisabled()).toBe(true);
    expect(await resume.getAttribute('title')).toBe('A timer is already running');
    await totals(page)
      .getByText(`${formatDuration(base.productive + 90 * MINUTE)} logged · timer running`, {
        exact: true,
      })
      .waitFor();

    // Editing the running entry sets its elapsed time.
    await editDuration(running, '1:30');
    await expect.poll(() => shownTotal(page)).toBe(formatDuration(base.productive + 3 * HOUR));
    await hero(page).getByRole('button', { name: 'Stop timer' }).click();
    await hero(page).getByText('No timer running').waitFor();
    await expect.poll(() => rowWith(page, notes).count()).toBe(2);
    expect(await duration(rowWith(page, notes)).allTextContents()).toEqual(['1:30', '1:30']);
    await expectTotals(page, plus(base, 3 * HOUR, 2));
  });

  it('opens the dialog from the command palette on another page, refuses what is missing and saves there', async () => {
    const page = await signedInPage(browserContext(), MEMBER, '/projects');
    await stopAnyTimer(page);
    const project = await projectForMember(browserContext(), null);
    const today = await browserToday(page);
    // The project list is read once per page load; a fresh load sees the new project.
    await page.goto(`${origin()}/projects`);
    await heading(page, 'Projects').waitFor();
    const base = await loggedOn(page, today);
    const address = () => new URL(page.url()).pathname + new URL(page.url()).search;

    const searchButton = page.getByRole('button', { name: /^Search/ });
    await searchButton.focus();
    await page.keyboard.press('Control+k');
    const search = page.getByRole('combobox', { name: 'Search pages, projects and activities' });
    await search.fill(project.name);
    const option = page.getByRole('option').filter({ hasText: project.name });
    await option.getByRole('button', { name: 'Add time' }).click();

    // The dialog opens over the projects page; nothing navigates.
    const picker = page
      .getByRole('dialog', { name: 'Add entry' })
      .getByRole('combobox', { name: 'Project' });
    await picker.waitFor();
    const dialog = page.getByRole('dialog', { name: 'Add entry' });
    expect(address()).toBe('/projects');
    await heading(page, 'Projects').waitFor();
    expect(await picker.inputValue()).toBe(project.id);
    expect(await dialog.getByLabel('Date').inputValue()).toBe(today);
    expect(await dialog.getByRole('button', { name: 'Manage favourites' }).count()).toBe(0);

    // Each refusal names what is missing and keeps the rest of the form.
    await dialog.getByRole('button', { name: 'Enter time' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Select an activity' }).waitFor();
    await dialog.getByRole('combobox', { name: 'Activity' }).selectOption({ label: ACTIVITY });
    await dialog.getByRole('textbox', { name: 'Hours' }).fill('three');
    await dialog.getByRole('button', { name: 'Enter time' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Enter hours as 5, 5:30, or 5.5' }).waitFor();
    expect(await picker.inputValue()).toBe(project.id);
    expect(await loggedOn(page, today)).toEqual(base);

    const notes = `Gallery signage ${unique()}`;
    await dialog.getByRole('textbox', { name: 'Hours' }).fill('0:45');
    await dialog.getByRole('textbox', { name: 'Notes' }).fill(notes);
    await dialog.getByRole('button', { name: 'Enter time' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(address()).toBe('/projects');
    await expect
      .poll(() => searchButton.evaluate((button) => button === document.activeElement))
      .toBe(true);
    expect(await loggedOn(page, today)).toEqual(plus(base, 45 * MINUTE));

    // The Day view shows the new entry with its project and activity names.
    await page
      .getByRole('navigation', { name: 'Main' })
      .getByRole('link', { name: 'Day', exact: true })
      .click();
    await heading(page, 'Today').waitFor();
    await expect.poll(() => rowWith(page, notes).count()).toBe(1);
    expect(await rowWith(page, notes).locator('.day-entry-meta').textContent()).toBe(
      `${project.name} · ${ACTIVITY}`,
    );
    await expectTotals(page, plus(base, 45 * MINUTE));
  });
});

/** Days around a clock change, with the heading each shows and the entries it gets. */
const clockChanges = [
  {
    zone: 'Europe/London',
    change: 'the 25-hour day when summer time ends',
    now: '2026-10-25T11:00:00Z',
    days: [
      { date: '2026-10-24', label: 'Sat 24 Oct', minutes: [75] },
      { date: '2026-10-25', label: 'Sun 25 Oct', minutes: [165, 30] },
      { date: '2026-10-26', label: 'Mon 26 Oct', minutes: [50] },
    ],
  },
  {
    zone: 'Pacific/Auckland',
    change: 'the 23-hour day when summer time starts, east of UTC+12',
    now: '2026-09-26T23:30:00Z',
    days: [
      { date: '2026-09-26', label: 'Sat 26 Sept', minutes: [20] },
      { date: '2026-09-27', label: 'Sun 27 Sept', minutes: [100, 45] },
      { date: '2026-09-28', label: 'Mon 28 Sept', minutes: [480] },
    ],
  },
];

describe('clock changes', () => {
  it.each(clockChanges)(
    'puts each entry on its own day and adds exactly in $zone ($change)',
    async ({ zone, now, days }) => {
      const context = await browserContext().browser()!.newContext({ timezoneId: zone });
      try {
        await context.clock.setFixedTime(new Date(now));
        const page = await signedInPage(context, MEMBER, '/day');
        const tag = unique();
        const project = await projectForMember(browserContext(), null);
        for (const day of days) {
          for (const [index, minutes] of day.minutes.entries()) {
            await api(page, 'POST', '/time-entries', {
              project_id: project.id,
              task_id: project.activityId,
              phase_id: null,
              spent_date: day.date,
              hours_seconds: minutes * MINUTE,
              notes: `${tag} ${day.date} #${index + 1}`,
            });
          }
        }
        await openDay(page);
        const middle = days[1]!;
        await page.getByText(middle.label, { exact: true }).waitFor();
        const visit = async (day: (typeof days)[number]) => {
          const expected = day.minutes.map((_, index) => `${tag} ${day.date} #${index + 1}`);
          await expect
            .poll(async () =>
              (
                await entryRows(page)
                  .filter({ hasText: tag })
                  .locator('.day-entry-title')
                  .allTextContents()
              ).sort(),
            )
            .toEqual(expected);
          await expectTotals(page, await loggedOn(page, day.date));
          const sum = day.minutes.reduce((total, minutes) => total + minutes, 0) * MINUTE;
          expect((await loggedOn(page, day.date)).productive).toBe(sum);
        };
        await visit(middle);
        await page.getByRole('button', { name: 'Previous day' }).click();
        await heading(page, days[0]!.label).waitFor();
        await visit(days[0]!);
        await page.getByRole('button', { name: 'Next day' }).click();
        await page.getByRole('button', { name: 'Next day' }).click();
        await heading(page, days[2]!.label).waitFor();
        await visit(days[2]!);
        // Back across the change from the far side lands on the day of the change itself.
        await page.getByRole('button', { name: 'Previous day' }).click();
        await page.getByText(middle.label, { exact: true }).waitFor();
        await visit(middle);
      } finally {
        await context.close();
      }
    },
  );
});

describe('accessibility', () => {
  it.each(['light', 'dark'])(
    'finds no serious problem on the day view or in the open dialog (%s)',
    async (theme) => {
      await browserContext().addInitScript(
        (value) => localStorage.setItem('hl_theme', value),
        theme,
      );
      const page = await signedInPage(browserContext(), MEMBER, '/day');
      await stopAnyTimer(page);
      await openDay(page);
      await page.getByRole('heading', { level: 2, name: /^Today · [1-9]\d* entr/ }).waitFor();
      expect(await seriousViolations(page)).toEqual([]);

      await page.getByRole('button', { name: 'Add entry' }).first().click();
      const dialog = page.getByRole('dialog', { name: 'Add entry' });
      const picker = dialog.getByRole('combobox', { name: 'Project' });
      const firstProject = await picker.locator('option').nth(1).getAttribute('value');
      await picker.selectOption(firstProject ?? '');
      await dialog.getByRole('button', { name: 'Enter time' }).click();
      await dialog.getByRole('alert').filter({ hasText: 'Select an activity' }).waitFor();
      expect(await seriousViolations(page)).toEqual([]);
    },
  );
});
