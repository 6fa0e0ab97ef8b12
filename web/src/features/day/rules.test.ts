import { describe, expect, it } from 'vitest';
import { addDays } from '../../lib/format/dates';
import type { BudgetLine, BudgetStatus } from '../time/api/budgetStatus';
import type { TimeEntry } from '../time/api/timeEntries';
import {
  budgetLineFor,
  budgetLineReadout,
  dayEntries,
  dayTotals,
  entryActionTarget,
  entryChoiceError,
  entryMeta,
  moveItem,
  projectBudgetNotice,
  resolvePrefill,
  INCOMPLETE_BUDGET_TEXT,
} from './rules';

function entry(overrides: Partial<TimeEntry>): TimeEntry {
  return {
    id: 'e',
    userId: 'u',
    projectId: 'p',
    taskId: 't',
    spentDate: '2026-03-31',
    hoursSeconds: 0,
    isRunning: false,
    timerStartedAt: null,
    billable: true,
    productive: true,
    ...overrides,
  };
}

describe('day totals', () => {
  const stopped = [
    entry({ id: 'a', hoursSeconds: 3600, billable: true }),
    entry({ id: 'b', hoursSeconds: 1800, billable: false }),
    entry({ id: 'c', hoursSeconds: 900, productive: false, billable: true }),
  ];
  it.each([
    {
      name: 'stopped entries only',
      running: null,
      expected: { productive: 5400, excluded: 900, billable: 3600, nonBillable: 1800 },
    },
    {
      name: 'a billable running timer counts its ticking time, not its last save',
      running: entry({ id: 'r', isRunning: true, hoursSeconds: 99_999, billable: true }),
      expected: { productive: 5400 + 600, excluded: 900, billable: 3600 + 600, nonBillable: 1800 },
    },
    {
      name: 'a non-billable running timer',
      running: entry({ id: 'r', isRunning: true, billable: false }),
      expected: { productive: 6000, excluded: 900, billable: 3600, nonBillable: 1800 + 600 },
    },
    {
      name: 'an excluded running timer',
      running: entry({ id: 'r', isRunning: true, productive: false }),
      expected: { productive: 5400, excluded: 900 + 600, billable: 3600, nonBillable: 1800 },
    },
  ])('$name', ({ running, expected }) => {
    const list = running ? [...stopped, running] : stopped;
    expect(dayTotals(list, running, 600)).toEqual({ ...expected, stoppedProductive: 5400 });
  });

  it('lists a timer started on another day after the stopped entries of the day shown', () => {
    const yesterday = entry({ id: 'r', isRunning: true, spentDate: '2026-03-30' });
    const day = [entry({ id: 'a' }), entry({ id: 'b' })];
    expect(dayEntries(day, yesterday)).toEqual({ stopped: day, running: yesterday });
    expect(dayEntries(day, null)).toEqual({ stopped: day, running: null });
  });
});

describe('day navigation', () => {
  it.each([
    ['2026-03-31', 1, '2026-04-01'],
    ['2026-04-01', -1, '2026-03-31'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2026-12-31', 1, '2027-01-01'],
  ])('%s moved by %i is %s in any time zone', (from, step, to) => {
    expect(addDays(from, step)).toBe(to);
  });
});

describe('entry row texts', () => {
  const names = { projectName: 'Website', phaseName: 'Design', activityLabel: 'Row 4 — Layout' };
  it.each([
    {
      entry: entry({ isRunning: true, timerStartedAt: null }),
      meta: 'running · Website · Design · Row 4 — Layout',
    },
    {
      entry: entry({ startedTime: '09:00:00', endedTime: '10:30' }),
      meta: '09:00–10:30 · Website · Design · Row 4 — Layout',
    },
    { entry: entry({}), meta: 'Website · Design · Row 4 — Layout' },
  ])('meta line $meta', ({ entry: row, meta }) => {
    expect(entryMeta(row, names)).toBe(meta);
  });

  it('names the row for its actions without an absent phase', () => {
    expect(entryActionTarget(names)).toBe('Website, Design, Row 4 — Layout');
    expect(entryActionTarget({ ...names, phaseName: null })).toBe('Website, Row 4 — Layout');
  });
});

describe('add-entry dialog', () => {
  it.each([
    [{ date: '', projectId: '', hasWorkItems: false, workItemId: '', taskId: '' }, 'Select a date'],
    [
      { date: 'd', projectId: '', hasWorkItems: true, workItemId: '', taskId: '' },
      'Select a project',
    ],
    [
      { date: 'd', projectId: 'p', hasWorkItems: true, workItemId: '', taskId: '' },
      'Select a work item',
    ],
    [
      { date: 'd', projectId: 'p', hasWorkItems: true, workItemId: 'w', taskId: '' },
      'Selected work item has no associated activity',
    ],
    [
      { date: 'd', projectId: 'p', hasWorkItems: false, workItemId: '', taskId: '' },
      'Select an activity',
    ],
    [{ date: 'd', projectId: 'p', hasWorkItems: false, workItemId: '', taskId: 't' }, null],
  ])('checks %o first as %s', (choice, message) => {
    expect(entryChoiceError(choice)).toBe(message);
  });

  const phases = (id: string) => (id === 'p1' ? ['ph1'] : []);
  const assignments = (id: string) =>
    id === 'p1'
      ? [
          { taskId: 't1', phaseId: 'ph1', isActive: true },
          { taskId: 't2', phaseId: null, isActive: true },
          { taskId: 't3', phaseId: 'ph1', isActive: false },
        ]
      : [];
  it.each([
    [{ projectId: 'p1', phaseId: 'ph1', activityId: 't1' }, 'p1', 'ph1', 't1'],
    [{ projectId: 'p1', phaseId: null, activityId: 't2' }, 'p1', '', 't2'],
    // The activity is assigned, but not in the phase asked for.
    [{ projectId: 'p1', phaseId: 'ph1', activityId: 't2' }, 'p1', 'ph1', ''],
    [{ projectId: 'p1', phaseId: 'ph1', activityId: 't3' }, 'p1', 'ph1', ''],
    [{ projectId: 'p1', phaseId: 'other', activityId: 't2' }, 'p1', '', 't2'],
    [{ projectId: 'gone', phaseId: 'ph1', activityId: 't1' }, '', '', ''],
  ])(
    'prefill %o chooses project %s, phase %s, activity %s',
    (prefill, projectId, phaseId, taskId) => {
      expect(resolvePrefill(prefill, new Set(['p1', 'p2']), phases, assignments)).toEqual({
        projectId,
        phaseId,
        taskId,
      });
    },
  );

  it('moves a favourite by one place and leaves the ends alone', () => {
    expect(moveItem(['a', 'b', 'c'], 1, -1)).toEqual(['b', 'a', 'c']);
    expect(moveItem(['a', 'b', 'c'], 1, 1)).toEqual(['a', 'c', 'b']);
    expect(moveItem(['a', 'b', 'c'], 0, -1)).toEqual(['a', 'b', 'c']);
    expect(moveItem(['a', 'b', 'c'], 2, 1)).toEqual(['a', 'b', 'c']);
  });
});

describe('budget readout', () => {
  const line = (overrides: Partial<BudgetLine>): BudgetLine => ({
    budgetSeconds: 36_000,
    remainingSeconds: 7200,
    warnLevel: 'none',
    dataStatus: 'complete',
    ...overrides,
  });
  const status = (budgetBy: string, project: BudgetLine | null): BudgetStatus => ({
    budgetBy,
    overBudgetPct: 80,
    project,
    assignments: [{ ...line({ remainingSeconds: 60 }), taskId: 't1', phaseId: 'ph1' }],
  });

  it.each([
    [line({ dataStatus: 'incomplete', warnLevel: 'red' }), 'warning', INCOMPLETE_BUDGET_TEXT],
    [line({ warnLevel: 'none' }), null, null],
    [
      line({ warnLevel: 'amber', remainingSeconds: 5400, remainingMinor: 25_000, currency: 'USD' }),
      'warning',
      'Project is nearing its budget. 1:30 remaining. ($250.00)',
    ],
    [
      line({ warnLevel: 'red', remainingSeconds: -1800 }),
      'danger',
      'Project is over budget. Over by 0:30.',
    ],
    [line({ warnLevel: 'red', remainingSeconds: null }), 'danger', 'Project is over budget.'],
  ])('project line %o gives %s %s', (project, variant, text) => {
    const notice = projectBudgetNotice(status('project_hours', project));
    expect(notice).toEqual(variant ? { variant, text } : null);
  });

  it('reads the activity line for budgets by activity and the project line otherwise', () => {
    const project = line({});
    expect(budgetLineFor(status('task_hours', project), '', '')).toBeNull();
    expect(budgetLineFor(status('task_fees', project), 't1', 'ph1')?.remainingSeconds).toBe(60);
    expect(budgetLineFor(status('task_hours', project), 't1', '')).toBeNull();
    expect(budgetLineFor(status('project_fees', project), 't1', 'ph1')).toBe(project);
    expect(budgetLineFor(status('none', project), 't1', 'ph1')).toBeNull();
  });

  it.each([
    // 10 h budget, 2 h left.
    {
      name: 'well inside',
      budgetBy: 'project_hours',
      entered: 0,
      billable: true,
      level: 'none',
      available: '2:00',
      overBy: null,
    },
    {
      name: 'at the warning share',
      budgetBy: 'project_hours',
      entered: 1800,
      billable: true,
      level: 'amber',
      available: '1:30',
      overBy: null,
    },
    {
      name: 'exactly used up',
      budgetBy: 'project_hours',
      entered: 7200,
      billable: true,
      level: 'red',
      available: '0:00',
      overBy: null,
    },
    {
      name: 'past the budget',
      budgetBy: 'project_hours',
      entered: 9000,
      billable: true,
      level: 'red',
      available: '0:00',
      overBy: '0:30',
    },
    {
      name: 'fee budget, billable hours count',
      budgetBy: 'project_fees',
      entered: 9000,
      billable: true,
      level: 'red',
      available: '0:00',
      overBy: '0:30',
    },
    {
      name: 'fee budget ignores non-billable hours',
      budgetBy: 'project_fees',
      entered: 9000,
      billable: false,
      level: 'none',
      available: '2:00',
      overBy: null,
    },
  ])('$name', ({ budgetBy, entered, billable, level, available, overBy }) => {
    const readout = budgetLineReadout(line({ budgetSeconds: 36_000, remainingSeconds: 7200 }), {
      budgetBy,
      overBudgetPct: 85,
      enteredSeconds: entered,
      billable,
    });
    expect(readout).toMatchObject({ level, available, overBy, qualifier: null });
  });

  it('shows no figure for an incomplete line or a line without hours', () => {
    const options = {
      budgetBy: 'project_fees',
      overBudgetPct: 80,
      enteredSeconds: 60,
      billable: true,
    };
    expect(budgetLineReadout(line({ dataStatus: 'incomplete' }), options)).toMatchObject({
      level: 'amber',
      available: '—',
      qualifier: '(budget spend incomplete)',
    });
    expect(
      budgetLineReadout(
        line({
          budgetSeconds: null,
          warnLevel: 'red',
          budgetMinor: 100_000,
          spentMinor: 40_000,
          currency: 'USD',
        }),
        options,
      ),
    ).toMatchObject({
      level: 'red',
      available: '—',
      qualifier: '(no rate)',
      budget: '$1,000.00',
      spent: '$400.00',
    });
  });
});
