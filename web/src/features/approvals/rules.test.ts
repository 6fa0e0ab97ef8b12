import { describe, expect, it } from 'vitest';
import type { TimeEntry } from '../time/api/timeEntries';
import type { DailyTargetVersion } from './api/dailyTargets';
import {
  chronological,
  formatPercent,
  hoursByProject,
  nextPending,
  percentOf,
  summariseWeek,
  targetOn,
  treatmentOf,
} from './rules';

const H = 3600;

/** A version with the same targets Monday to Friday and none at the weekend. */
function weekdays(effectiveFrom: string, total: number, billable: number): DailyTargetVersion {
  const version: Record<string, unknown> = { id: effectiveFrom, effectiveFrom };
  for (const day of ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun']) {
    const workday = day !== 'sat' && day !== 'sun';
    version[`${day}TotalSeconds`] = workday ? total : 0;
    version[`${day}BillableSeconds`] = workday ? billable : 0;
  }
  return version as unknown as DailyTargetVersion;
}

let nextId = 0;
function entry(overrides: Partial<TimeEntry>): TimeEntry {
  nextId += 1;
  return {
    id: `e${String(nextId).padStart(3, '0')}`,
    userId: 'u1',
    projectId: 'p1',
    taskId: 't1',
    spentDate: '2026-02-02',
    hoursSeconds: H,
    isRunning: false,
    timerStartedAt: null,
    billable: true,
    productive: true,
    paid: true,
    invoiceId: null,
    ...overrides,
  };
}

// Monday 2 February 2026 starts the week.
const WEEK = '2026-02-02';

describe('targets against leave', () => {
  it.each([
    {
      name: '8 h of paid leave on a 7:36 / 6:00 day leaves no target that day',
      target: weekdays('2026-01-01', 7 * H + 36 * 60, 6 * H),
      leave: { hoursSeconds: 8 * H, paid: true },
      adjustedTotal: 4 * (7 * H + 36 * 60),
      adjustedBillable: 4 * 6 * H,
    },
    {
      name: '2 h of leave on an 8:00 / 6:00 day leaves 6:00 total and 4:30 billable',
      target: weekdays('2026-01-01', 8 * H, 6 * H),
      leave: { hoursSeconds: 2 * H, paid: false },
      adjustedTotal: 4 * 8 * H + 6 * H,
      adjustedBillable: 4 * 6 * H + 4.5 * H,
    },
  ])('$name', ({ target, leave, adjustedTotal, adjustedBillable }) => {
    const summary = summariseWeek(
      [entry({ ...leave, productive: false, billable: false })],
      [target],
      WEEK,
    );
    expect(summary.configuredTotal).toBe(5 * target.monTotalSeconds);
    expect(summary.adjustedTotal).toBe(adjustedTotal);
    expect(summary.adjustedBillable).toBe(adjustedBillable);
    expect(summary.leave).toBe(leave.hoursSeconds);
    expect(summary.worked).toBe(0);
  });

  it('uses the latest version in force on each date, and none before the first', () => {
    const versions = [weekdays('2026-03-01', 4 * H, 2 * H), weekdays('2026-01-01', 8 * H, 6 * H)];
    expect(targetOn(versions, '2026-02-16')).toEqual({ total: 8 * H, billable: 6 * H });
    expect(targetOn(versions, '2026-03-02')).toEqual({ total: 4 * H, billable: 2 * H });
    expect(targetOn(versions, '2026-03-01')).toEqual({ total: 0, billable: 0 }); // a Sunday
    expect(targetOn(versions, '2025-12-31')).toEqual({ total: 0, billable: 0 });
  });

  it('reads each date by its own weekday', () => {
    const version = weekdays('2026-01-01', 0, 0);
    version.wedTotalSeconds = 5 * H;
    version.wedBillableSeconds = H;
    expect(targetOn([version], '2026-02-04')).toEqual({ total: 5 * H, billable: H });
    expect(targetOn([version], '2026-02-05')).toEqual({ total: 0, billable: 0 });
  });
});

describe('week summary', () => {
  it('splits recorded time into paid, worked, billable, invoiced and leave', () => {
    const entries = [
      entry({ hoursSeconds: 3 * H, invoiceId: 'i1' }),
      entry({ hoursSeconds: 2 * H }),
      entry({ hoursSeconds: H, billable: false }),
      entry({ hoursSeconds: 4 * H, productive: false, billable: false }),
      entry({ hoursSeconds: 30 * 60, paid: false, productive: false, billable: false }),
      entry({ hoursSeconds: 45 * 60, paid: false }),
      entry({ hoursSeconds: -600 }),
    ];
    const summary = summariseWeek(entries, [weekdays('2026-01-01', 8 * H, 6 * H)], WEEK);
    expect(summary).toMatchObject({
      recorded: 11 * H + 15 * 60,
      paid: 10 * H,
      unpaid: 75 * 60,
      worked: 6 * H,
      billable: 5 * H,
      invoiced: 3 * H,
      leave: 4 * H + 30 * 60,
      paidLeave: 4 * H,
      unpaidLeave: 30 * 60,
      configuredTotal: 40 * H,
      adjustedTotal: 35 * H + 30 * 60,
    });
    // The leave all falls on Monday: 3:30 of 8:00 left, so 6:00 × 3.5 ÷ 8 billable.
    expect(summary.adjustedBillable).toBe(24 * H + Math.round((6 * H * 3.5) / 8));
    expect(summary.billableMix).toBe(83.33);
  });

  it('has no target percentage when the adjusted target is zero', () => {
    const summary = summariseWeek(
      [entry({ hoursSeconds: 30 * H })],
      [weekdays('2026-01-01', 0, 0)],
      WEEK,
    );
    expect(summary.workedToTarget).toBeNull();
    expect(formatPercent(summary.workedToTarget, 'No target')).toBe('No target');
    expect(formatPercent(summary.billableMix, '—')).toBe('100%');
  });

  it.each([
    [1, 3, '33.3%'],
    [2, 3, '66.7%'],
    [17, 20, '85%'],
    [3, 8, '37.5%'],
    [1, 0, 'none'],
    [1, -5, 'none'],
  ])('%i of %i reads %s', (x, y, text) => {
    expect(formatPercent(percentOf(x, y), 'none')).toBe(text);
  });
});

describe('review lists', () => {
  it('orders entries by date, then timed by start, then untimed by creation, then id', () => {
    const list = [
      entry({ id: 'b', spentDate: '2026-02-03', createdAt: '2026-02-03T08:00:00Z' }),
      entry({ id: 'a', spentDate: '2026-02-03', createdAt: '2026-02-03T08:00:00Z' }),
      entry({ id: 'c', spentDate: '2026-02-03', createdAt: '2026-02-03T07:00:00Z' }),
      entry({ id: 'd', spentDate: '2026-02-03', startedTime: '13:00' }),
      entry({ id: 'e', spentDate: '2026-02-03', startedTime: '09:30:00' }),
      entry({ id: 'f', spentDate: '2026-02-02', createdAt: '2026-02-09T00:00:00Z' }),
    ];
    expect(chronological(list).map((item) => item.id)).toEqual(['f', 'e', 'd', 'c', 'a', 'b']);
  });

  it('sums hours per project, most recorded first, ties by project id', () => {
    const rows = hoursByProject([
      entry({ projectId: 'p2', hoursSeconds: 2 * H }),
      entry({ projectId: 'p3', hoursSeconds: H, billable: false }),
      entry({ projectId: 'p3', hoursSeconds: H, productive: false, billable: false }),
      entry({ projectId: 'p1', hoursSeconds: 2 * H, invoiceId: 'i1' }),
    ]);
    expect(rows.map((row) => [row.projectId, row.recorded, row.billableMix])).toEqual([
      ['p1', 2 * H, 100],
      ['p2', 2 * H, 100],
      ['p3', 2 * H, 0],
    ]);
    expect(rows[0]).toMatchObject({ invoiced: 2 * H, leave: 0 });
    expect(rows[2]).toMatchObject({ worked: H, leave: H, billable: 0 });
  });

  it.each([
    [{}, ['Billable']],
    [{ billable: false }, ['Internal']],
    [{ billable: false, paid: false }, ['Unpaid']],
    [{ billable: false, productive: false }, ['Leave / excluded']],
    [{ invoiceId: 'i1' }, ['Billable', 'Invoiced']],
  ])('treats %o as %o', (overrides, badges) => {
    expect(treatmentOf(entry(overrides))).toEqual(badges);
  });

  it('offers the first other pending week as the next one', () => {
    const weeks = [
      { id: 'a1', userId: 'u1', weekStart: WEEK, status: 'approved' as const },
      { id: 'a2', userId: 'u2', weekStart: WEEK, status: 'pending' as const },
      { id: 'a3', userId: 'u3', weekStart: WEEK, status: 'pending' as const },
    ];
    expect(nextPending(weeks, 'a1')?.id).toBe('a2');
    expect(nextPending(weeks, 'a2')?.id).toBe('a3');
    expect(nextPending(weeks.slice(0, 2), 'a2')).toBeNull();
  });
});
