import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { addDays, formatDayLabel, startOfWeek } from '../src/lib/format/dates';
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
} from './browser';

const browserContext = freshContextPerTest();

interface Combination {
  projectId: string;
  phaseId: string | null;
  taskId: string;
}

interface Entry {
  id: string;
}

interface Approval {
  id: string;
  status: string;
  note: string | null;
}

const LOCKED = 'This week has been approved and can no longer be changed.';
const TIMER_RUNNING =
  "This person's timer is still running in this week; it must stop before approval.";

/** A week long past, so no other journey's time or approvals fall in it. */
async function quietWeek(member: Page): Promise<string> {
  const org = (await api(member, 'GET', '/orgs/me')) as { weekStartDay?: number };
  return startOfWeek('2025-06-04', org.weekStartDay ?? 1);
}

/** The member records two entries in the week and submits it, as the Week view would. */
async function submitWeek(member: Page, week: string) {
  const recent = (await api(member, 'GET', '/time-entries/recent')) as Combination[];
  const combination = recent[0];
  if (!combination) throw new Error('the demo member has no recent combination to log against');
  const terms = {
    project_id: combination.projectId,
    task_id: combination.taskId,
    phase_id: combination.phaseId,
  };
  const entries: Entry[] = [];
  for (const [offset, hours, notes] of [
    [0, 7, 'Concept sketches'],
    [1, 3, 'Client call'],
  ] as const) {
    entries.push(
      (await api(member, 'POST', '/time-entries', {
        ...terms,
        spent_date: addDays(week, offset),
        hours_seconds: hours * 3600,
        notes,
        idempotency_key: crypto.randomUUID(),
      })) as Entry,
    );
  }
  const approval = (await api(member, 'POST', `/approvals/weeks/${week}/submit`)) as Approval;
  expect(approval.status).toBe('pending');
  return { terms, entries };
}

async function openQueue(page: Page): Promise<void> {
  await page.goto(`${origin()}/approvals`);
  await page.getByRole('heading', { level: 1, name: 'Approvals', exact: true }).waitFor();
}

async function filterTo(page: Page, status: string): Promise<void> {
  await page.getByRole('combobox', { name: 'Status' }).selectOption({ label: status });
  await page.getByRole('combobox', { name: 'Person' }).selectOption({ label: MEMBER.name });
}

describe('timesheet approvals', () => {
  it('a manager rejects a week with a note, is told to wait for a running timer, then approves and the week locks', async () => {
    const context = browserContext();
    const other = await personContext(context.browser()!);
    try {
      const member = await signedInPage(other, MEMBER, '/day');
      const week = await quietWeek(member);
      const { terms, entries } = await submitWeek(member, week);
      const weekText = `${formatDayLabel(week)} – ${formatDayLabel(addDays(week, 6))}`;
      const page = await signedInPage(context, MANAGER, '/approvals');

      await filterTo(page, 'Pending');
      const review = page.getByRole('button', {
        name: `Review timesheet: ${MEMBER.name}, ${weekText}`,
      });
      await review.click();
      const dialog = page.getByRole('dialog', { name: `Timesheet — ${MEMBER.name}` });
      const entryRows = dialog
        .getByRole('table', { name: 'Entries — chronological' })
        .getByRole('row');
      await expect.poll(() => entryRows.count()).toBe(3);
      expect(await entryRows.nth(1).textContent()).toContain('Concept sketches');
      expect(await entryRows.nth(2).textContent()).toContain('Client call');
      await dialog.getByRole('heading', { name: 'Worked toward target' }).waitFor();
      expect(await seriousViolations(page)).toEqual([]);

      await dialog
        .getByRole('textbox', { name: `Note to ${MEMBER.name} (optional)` })
        .fill('Please add Wednesday’s workshop.');
      await dialog.getByRole('button', { name: 'Reject' }).click();
      await dialog
        .getByText(`Timesheet rejected. Your note will be shown to ${MEMBER.name}.`)
        .waitFor();
      await dialog.getByRole('button', { name: 'Close', exact: true }).click();
      await dialog.waitFor({ state: 'detached' });
      // The pending queue no longer holds the week once it reloads.
      await review.waitFor({ state: 'detached' });

      const mine = (await api(member, 'GET', `/approvals?from=${week}&to=${week}`)) as Approval[];
      expect(mine.map(({ status, note }) => ({ status, note }))).toEqual([
        { status: 'rejected', note: 'Please add Wednesday’s workshop.' },
      ]);
      await api(member, 'POST', `/approvals/weeks/${week}/submit`);
      // A timer left running on a day of the week keeps its figures open.
      await api(member, 'POST', '/time-entries/timer/start', {
        ...terms,
        spent_date: addDays(week, 2),
        notes: 'Workshop',
      });

      await openQueue(page);
      await filterTo(page, 'Pending');
      await review.click();
      await dialog.getByRole('button', { name: 'Approve' }).click();
      await dialog.getByRole('alert').filter({ hasText: TIMER_RUNNING }).waitFor();
      expect(await dialog.getByRole('button', { name: 'Approve' }).isEnabled()).toBe(true);

      await api(member, 'POST', '/time-entries/timer/stop', {});
      await dialog.getByRole('button', { name: 'Approve' }).click();
      await dialog.getByText('Timesheet approved.', { exact: true }).waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });

      await filterTo(page, 'Approved');
      const approvedRow = page
        .getByRole('table', { name: 'Timesheet weeks' })
        .getByRole('row')
        .filter({ hasText: weekText });
      await approvedRow.getByText('Approved', { exact: true }).waitFor();
      expect(await approvedRow.getByRole('button', { name: /^Open timesheet/ }).count()).toBe(1);
      expect(await seriousViolations(page)).toEqual([]);

      const edit = await serviceCall(member, 'PATCH', `/time-entries/${entries[0]!.id}`, {
        notes: 'Changed after approval',
      });
      expect(edit.status).toBe(409);
      expect(edit.body).toMatchObject({ message: LOCKED });
    } finally {
      await other.close();
    }
  });

  it('shows a member the access note and no queue', async () => {
    const page = await signedInPage(browserContext(), MEMBER, '/approvals');
    await page.getByText('You need admin or manager access to view the approvals queue.').waitFor();
    expect(await page.getByRole('combobox', { name: 'Status' }).count()).toBe(0);
    expect(await page.getByRole('table').count()).toBe(0);
    expect(await seriousViolations(page)).toEqual([]);
  });
});
