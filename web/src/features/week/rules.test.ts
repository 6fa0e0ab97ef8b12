import { afterEach, describe, expect, it, vi } from 'vitest';
import { localDate } from '../../lib/format/dates';
import type { Activity } from '../activities/api/tasks';
import type { Phase } from '../phases/api/phases';
import type { Project } from '../projects/api/projects';
import type { TimeEntry } from '../time/api/timeEntries';
import type { Assignment } from '../time/rules';
import {
  buildWeekGrid,
  findWeekApproval,
  formatHours,
  keepEqualRows,
  rowLabel,
  rowsByKey,
  searchGrid,
  submitBlock,
  weekDates,
  weekStartFor,
  weekTitle,
  type GridInput,
  type WeekStatus,
} from './rules';

describe('week dates', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    { date: '2025-03-05', startDay: 7, first: '2025-03-02', last: '2025-03-08' },
    { date: '2025-03-05', startDay: 1, first: '2025-03-03', last: '2025-03-09' },
    { date: '2025-03-02', startDay: 7, first: '2025-03-02', last: '2025-03-08' },
    { date: '2025-03-01', startDay: 6, first: '2025-03-01', last: '2025-03-07' },
    // Weeks with a daylight-saving change: Europe in spring and autumn, Sydney in October.
    { date: '2025-03-30', startDay: 1, first: '2025-03-24', last: '2025-03-30' },
    { date: '2025-10-27', startDay: 7, first: '2025-10-26', last: '2025-11-01' },
    { date: '2025-10-05', startDay: 1, first: '2025-09-29', last: '2025-10-05' },
    { date: '2024-12-31', startDay: 1, first: '2024-12-30', last: '2025-01-05' },
  ])('$date with week start $startDay runs $first to $last', ({ date, startDay, first, last }) => {
    const dates = weekDates(weekStartFor(date, startDay));
    expect(dates[0]).toBe(first);
    expect(dates[6]).toBe(last);
    expect(new Set(dates).size).toBe(7);
  });

  // Sunday-start weeks that begin on the day the clocks go back: a day of 25 hours, so
  // counting days in milliseconds would give that Sunday twice and lose the Saturday.
  it.each([
    { zone: 'Europe/London', first: '2025-10-26', last: '2025-11-01' },
    { zone: 'Australia/Sydney', first: '2025-04-06', last: '2025-04-12' },
    { zone: 'America/New_York', first: '2025-11-02', last: '2025-11-08' },
  ])(
    'puts each day of the week from $first in its own column in $zone',
    ({ zone, first, last }) => {
      vi.stubEnv('TZ', zone);
      // Late evening of the Wednesday, as the browser's clock reads it.
      const [year, month, day] = first.split('-').map(Number) as [number, number, number];
      const today = localDate(new Date(year, month - 1, day + 3, 23, 30));
      const dates = weekDates(weekStartFor(today, 7));
      expect(dates[0]).toBe(first);
      expect(dates[6]).toBe(last);
      expect(new Set(dates).size).toBe(7);
      const grid = buildWeekGrid(
        input({
          dates,
          weekEntries: dates.map((date, index) =>
            entry(`e${index}`, { spentDate: date, hoursSeconds: (index + 1) * 3600 }),
          ),
        }),
      );
      expect(grid.dayTotals).toEqual([1, 2, 3, 4, 5, 6, 7].map((hours) => hours * 3600));
      expect(grid.total).toBe(28 * 3600);
    },
  );

  it('titles the week by its first and last day', () => {
    expect(weekTitle(weekDates('2025-03-02'))).toBe('Sun 2 Mar – Sat 8 Mar');
  });
});

describe('formatHours', () => {
  it.each([
    [5400, '1.5'],
    [7200, '2.0'],
    [900, '0.25'],
    [0, '0.0'],
    [60, '0.02'],
    [37800, '10.5'],
    [360000, '100.0'],
    [8100, '2.25'],
  ])('%i seconds show as %s', (seconds, text) => {
    expect(formatHours(seconds)).toBe(text);
  });
});

const DATES = weekDates('2025-03-03');

function entry(id: string, overrides: Partial<TimeEntry> = {}): TimeEntry {
  return {
    id,
    userId: 'u',
    projectId: 'p-web',
    taskId: 't-design',
    phaseId: null,
    spentDate: '2025-03-03',
    hoursSeconds: 3600,
    isRunning: false,
    timerStartedAt: null,
    productive: true,
    ...overrides,
  };
}

const project = (id: string, name: string, extra: Partial<Project> = {}): Project => ({
  id,
  name,
  ...extra,
});
const WEB = project('p-web', 'Website');
const OPS = project('p-ops', 'Operations');
const activities: Activity[] = [
  { id: 't-design', name: 'Design' },
  { id: 't-build', name: 'Build' },
  { id: 't-admin', name: 'Admin' },
];
const phase = (id: string, name: string, sortOrder: number, projectId = 'p-web'): Phase => ({
  id,
  name,
  projectId,
  sortOrder,
});
const assigned = (taskId: string, phaseId: string | null = null): Assignment => ({
  taskId,
  phaseId,
  isActive: true,
});

function input(overrides: Partial<GridInput> = {}): GridInput {
  const projects = [WEB, OPS];
  return {
    view: 'all',
    dates: DATES,
    weekEntries: [],
    recentEntries: [],
    activeProjects: projects,
    assignedProjects: projects,
    projectsById: new Map(projects.map((item) => [item.id, item])),
    phasesByProject: {},
    assignmentsByProject: {},
    activitiesById: new Map(activities.map((activity) => [activity.id, activity])),
    phasesFeature: false,
    addedRows: [],
    pending: [],
    ...overrides,
  };
}

const names = (grid: ReturnType<typeof buildWeekGrid>) =>
  grid.projects.map((shown) => ({
    project: shown.project.name,
    note: shown.note,
    groups: shown.groups.map(
      (group) => `${group.name}: ${group.rows.map((row) => row.activityName).join(', ')}`,
    ),
  }));

describe('buildWeekGrid', () => {
  it('shows an excluded entry in its cell but leaves it out of every total', () => {
    const grid = buildWeekGrid(
      input({
        weekEntries: [
          entry('a', { hoursSeconds: 3600 }),
          entry('b', { hoursSeconds: 1800, productive: false }),
          entry('c', { spentDate: '2025-03-04', hoursSeconds: 900 }),
        ],
        pending: [
          {
            row: { projectId: 'p-web', phaseId: null, taskId: 't-design' },
            date: '2025-03-05',
            delta: 5400,
          },
        ],
      }),
    );
    const row = grid.projects[0]?.groups[0]?.rows[0];
    expect(row?.totals.slice(0, 3)).toEqual([5400, 900, 5400]);
    expect(row?.productiveTotals.slice(0, 3)).toEqual([3600, 900, 5400]);
    expect(row?.total).toBe(9900);
    expect(row?.cells[0]?.map((item) => item.id)).toEqual(['a', 'b']);
    expect(grid.dayTotals.slice(0, 3)).toEqual([3600, 900, 5400]);
    expect(grid.total).toBe(9900);
    // An entry dated outside the week is in no column.
    expect(
      buildWeekGrid(input({ weekEntries: [entry('x', { spentDate: '2025-03-10' })] })).total,
    ).toBe(0);
  });

  it('keeps a 14-day activity in the active view only while it is recent, and an assigned one in all assigned', () => {
    const recentEntries = [
      entry('r1', { spentDate: '2025-02-25', taskId: 't-build' }),
      entry('r2', { projectId: 'p-ops', spentDate: '2025-02-26', taskId: 't-admin' }),
    ];
    const assignmentsByProject = { 'p-web': [assigned('t-design'), assigned('t-build')] };
    const active = buildWeekGrid(input({ view: 'active', recentEntries, assignmentsByProject }));
    expect(names(active)).toEqual([
      { project: 'Website', note: null, groups: ['No phase: Build'] },
      { project: 'Operations', note: null, groups: ['No phase: Admin'] },
    ]);
    // Used 15 days ago: no longer among the recent entries, so the active view drops it.
    const stale = buildWeekGrid(input({ view: 'active', recentEntries: [], assignmentsByProject }));
    expect(stale.projects).toEqual([]);
    const assignedView = buildWeekGrid(
      input({ view: 'all_assigned', assignedProjects: [WEB], assignmentsByProject }),
    );
    expect(names(assignedView)).toEqual([
      { project: 'Website', note: null, groups: ['No phase: Build, Design'] },
    ]);
  });

  it('lists every phase of a phased project, empty ones too, then No phase; entry-only projects get only what has time', () => {
    const archived = project('p-old', 'Old site', { archivedAt: '2025-01-01T00:00:00Z' });
    const grid = buildWeekGrid(
      input({
        view: 'all_assigned',
        phasesFeature: true,
        assignedProjects: [WEB],
        projectsById: new Map([WEB, OPS, archived].map((item) => [item.id, item])),
        phasesByProject: {
          'p-web': [phase('ph-build', 'Build phase', 2), phase('ph-disc', 'Discovery', 1)],
        },
        assignmentsByProject: {
          'p-web': [assigned('t-design', 'ph-disc')],
          'p-ops': [assigned('t-admin')],
        },
        weekEntries: [
          entry('a', { taskId: 't-build' }),
          entry('b', { projectId: 'p-ops', taskId: 't-build' }),
          entry('c', { projectId: 'p-old', phaseId: 'ph-gone', taskId: 'missing' }),
        ],
        addedRows: [{ projectId: 'p-ops', phaseId: null, taskId: 't-design' }],
      }),
    );
    expect(names(grid)).toEqual([
      {
        project: 'Website',
        note: null,
        groups: ['Discovery: Design', 'Build phase: ', 'No phase: Build'],
      },
      // Not assigned: its assignments and added rows are not used.
      { project: 'Operations', note: '(not assigned to you)', groups: ['No phase: Build'] },
      { project: 'Old site', note: '(archived)', groups: ['Unknown phase: (unknown task)'] },
    ]);
    const web = grid.projects[0];
    expect(web?.total).toBe(3600);
    expect(web?.groups.map((group) => group.total)).toEqual([0, 0, 3600]);
  });

  it('reads phases as none on a project without phases while the feature is off', () => {
    const grid = buildWeekGrid(
      input({
        weekEntries: [entry('a', { phaseId: 'ph-x' }), entry('b', { phaseId: null })],
        assignmentsByProject: { 'p-web': [assigned('t-design', 'ph-x')] },
      }),
    );
    const web = grid.projects[0];
    expect(web?.phasesApply).toBe(false);
    expect(web?.groups).toHaveLength(1);
    expect(web?.groups[0]?.rows[0]?.totals[0]).toBe(7200);
  });

  it('names a row by its one shared work item only when every entry has it', () => {
    const row = (entries: TimeEntry[]) =>
      buildWeekGrid(input({ weekEntries: entries })).projects[0]?.groups[0]?.rows[0];
    const item = { workItemId: 'w1', workItemName: 'Homepage' };
    expect(rowLabel(row([entry('a', item), entry('b', item)])!, true)).toBe('Homepage — Design');
    expect(rowLabel(row([entry('a', item), entry('b', item)])!, false)).toBe('Design');
    expect(rowLabel(row([entry('a', item), entry('b')])!, true)).toBe('Design');
    expect(
      rowLabel(
        row([entry('a', item), entry('b', { workItemId: 'w2', workItemName: 'Footer' })])!,
        true,
      ),
    ).toBe('Design');
  });
});

describe('keepEqualRows', () => {
  const design = entry('a');
  const build = entry('b', { taskId: 't-build', spentDate: '2025-03-04' });
  const before = buildWeekGrid(input({ weekEntries: [design, build] }));
  const kept = (grid: ReturnType<typeof buildWeekGrid>) =>
    [...rowsByKey(grid).values()]
      .filter((row) => rowsByKey(before).get(row.key) === row)
      .map((row) => row.activityName)
      .sort();

  it.each<{ name: string; next: Partial<GridInput>; keeps: string[] }>([
    {
      name: 'a rebuild from the same records',
      next: { weekEntries: [design, build] },
      keeps: ['Build', 'Design'],
    },
    {
      name: 'new hours on one record',
      next: { weekEntries: [{ ...design, hoursSeconds: 7200 }, build] },
      keeps: ['Build'],
    },
    {
      // A kept row's records are the ones a save starts from, so equal is not enough.
      name: 'an equal but new record',
      next: { weekEntries: [{ ...design }, build] },
      keeps: ['Build'],
    },
    {
      name: 'a save in flight on one cell',
      next: {
        weekEntries: [design, build],
        pending: [
          {
            row: { projectId: 'p-web', phaseId: null, taskId: 't-design' },
            date: '2025-03-05',
            delta: 900,
          },
        ],
      },
      keeps: ['Build'],
    },
    {
      name: 'a renamed activity',
      next: {
        weekEntries: [design, build],
        activitiesById: new Map(
          activities.map((item) => [
            item.id,
            item.id === 't-build' ? { ...item, name: 'Code' } : item,
          ]),
        ),
      },
      keeps: ['Design'],
    },
  ])('keeps the unchanged rows after $name', ({ next, keeps }) => {
    const after = keepEqualRows(rowsByKey(before), buildWeekGrid(input(next)));
    expect(kept(after)).toEqual(keeps);
    // The figures are the new build's, whichever object holds them.
    expect(after.total).toBe(buildWeekGrid(input(next)).total);
    expect([...rowsByKey(after).values()].map((row) => row.total)).toEqual(
      [...rowsByKey(buildWeekGrid(input(next))).values()].map((row) => row.total),
    );
  });
});

describe('searchGrid', () => {
  const grid = buildWeekGrid(
    input({
      phasesFeature: true,
      phasesByProject: { 'p-web': [phase('ph-disc', 'Discovery', 1)] },
      assignmentsByProject: {
        'p-web': [assigned('t-design', 'ph-disc'), assigned('t-build')],
        'p-ops': [assigned('t-admin'), assigned('t-design')],
      },
      weekEntries: [entry('a', { taskId: 't-build' })],
    }),
  );
  const shown = (query: string) =>
    searchGrid(grid, query, (row) => row.activityName).map((item) => ({
      project: item.project.name,
      groups: item.groups.map(
        (group) => `${group.name}: ${group.rows.map((row) => row.activityName).join(', ')}`,
      ),
    }));

  it.each([
    {
      query: 'website',
      result: [{ project: 'Website', groups: ['Discovery: Design', 'No phase: Build'] }],
    },
    { query: 'DISCO', result: [{ project: 'Website', groups: ['Discovery: Design'] }] },
    {
      query: 'desi',
      result: [
        { project: 'Website', groups: ['Discovery: Design'] },
        { project: 'Operations', groups: ['No phase: Design'] },
      ],
    },
    { query: 'nothing like it', result: [] },
  ])('"$query"', ({ query, result }) => {
    expect(shown(query)).toEqual(result);
  });

  it('keeps the unfiltered project totals while filtering', () => {
    const [web] = searchGrid(grid, 'design', (row) => row.activityName);
    expect(web?.total).toBe(3600);
  });
});

describe('approval of the week', () => {
  const dates = weekDates('2025-03-03');

  it.each<{ status: WeekStatus; runningOn: string | null; block: 'timer' | 'status' | null }>([
    { status: 'not_submitted', runningOn: null, block: null },
    { status: 'not_submitted', runningOn: '2025-03-05', block: 'timer' },
    { status: 'rejected', runningOn: '2025-03-09', block: 'timer' },
    { status: 'not_submitted', runningOn: '2025-03-10', block: null },
    { status: 'rejected', runningOn: '2025-03-02', block: null },
    { status: 'pending', runningOn: null, block: 'status' },
    { status: 'approved', runningOn: null, block: 'status' },
  ])('$status with a timer on $runningOn blocks by $block', ({ status, runningOn, block }) => {
    expect(submitBlock(status, runningOn ? { spentDate: runningOn } : null, dates)).toBe(block);
  });

  it("finds the person's approval by the first ten characters of its week start", () => {
    const approvals = [
      { id: '1', userId: 'other', weekStart: '2025-03-03', status: 'approved' },
      { id: '2', userId: 'me', weekStart: '2025-02-24', status: 'approved' },
      { id: '3', userId: 'me', weekStart: '2025-03-03T00:00:00Z', status: 'rejected' },
    ];
    expect(findWeekApproval(approvals, '2025-03-03', 'me')?.id).toBe('3');
    expect(findWeekApproval(approvals, '2025-03-10', 'me')).toBeNull();
  });
});
