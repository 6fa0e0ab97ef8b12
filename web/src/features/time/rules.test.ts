import { describe, expect, it, vi } from 'vitest';
import { json, mockFetch, storeSession } from '../../test/fetch';
import type { RecentCombination } from './api/timeEntries';
import { createTimeEntry } from './api/timeEntries';
import {
  pickablePhases,
  workItemChoice,
  allowedActivities,
  billableStatus,
  buildQuickAddChips,
  chipOrdinalForKey,
  elapsedSeconds,
  favouriteDisplayLabel,
  favouriteSummary,
  favouriteTrayText,
  formatShortDuration,
  lockReason,
  projectColourClass,
  readRecentsCache,
  RECENTS_CACHE_KEY,
  resolveUnlistedProjects,
} from './rules';
import type { Activity } from '../activities/api/tasks';
import { favouriteRecord } from '../../test/records';

describe('elapsed time', () => {
  const now = Date.parse('2026-03-03T10:00:00Z');
  it.each([
    [null, 0],
    ['', 0],
    ['not a time', 0],
    ['2026-03-03T09:58:30.900Z', 89],
    // A start in the future (clock skew) never shows negative time.
    ['2026-03-03T10:05:00Z', 0],
  ])('from %s is %i seconds', (start, expected) => {
    expect(elapsedSeconds(start, now)).toBe(expected);
  });
});

describe('project colour class', () => {
  it('hashes an empty id to the first class and is stable', () => {
    expect(projectColourClass('')).toBe('proj-acme');
    expect(projectColourClass('abc')).toBe(projectColourClass('abc'));
  });

  it('wraps the hash as an unsigned 32-bit value', () => {
    // "a" is 97, so the class is entry 97 mod 10 = 7; the long id overflows 32 bits.
    expect(projectColourClass('a')).toBe('proj-slate');
    const id = '3f6a1301-b02c-43a9-bc28-8763ebaf1d86';
    let h = 0n;
    for (const c of id) h = (h * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n;
    const classes = ['proj-acme', 'proj-helios', 'proj-vista', 'proj-orbit', 'proj-studio'];
    const all = [...classes, 'proj-sage', 'proj-clay', 'proj-slate', 'proj-sienna', 'proj-plum'];
    expect(projectColourClass(id)).toBe(all[Number(h % 10n)]);
  });
});

describe('choosing where time goes', () => {
  it('offers the unarchived phases in the project order, ties by name', () => {
    const phase = (id: string, sortOrder: number, archivedAt: string | null = null) => ({
      id,
      name: id,
      projectId: 'p',
      sortOrder,
      archivedAt,
    });
    const offered = pickablePhases([
      phase('Launch', 2),
      phase('Build', 1),
      phase('Alpha', 1),
      phase('Old', 0, '2026-01-01T00:00:00Z'),
    ]);
    expect(offered.map((p) => p.id)).toEqual(['Alpha', 'Build', 'Launch']);
    expect(pickablePhases(undefined)).toEqual([]);
  });

  it.each([
    {
      item: { phaseId: 'ph', taskTypeId: 'design' },
      expected: { phaseId: 'ph', taskId: 'design' },
    },
    { item: { phaseId: null, taskTypeId: null }, expected: { phaseId: '', taskId: 'general' } },
  ])('a work item fills in its phase and activity, else the default one', ({ item, expected }) => {
    const activities = [
      { id: 'design', isDefault: false },
      { id: 'general', isDefault: true },
    ];
    expect(workItemChoice(item, activities)).toEqual(expected);
    expect(workItemChoice(item, []).taskId).toBe(item.taskTypeId ?? undefined);
  });
});

describe('allowed activities', () => {
  const design: Activity = {
    id: 'design',
    name: 'Design',
    phaseIds: ['ph-1'],
    phaseNames: ['Design'],
  };
  const general: Activity = { id: 'general', name: 'General', phaseIds: [] };
  const legacy: Activity = { id: 'legacy', name: 'Legacy', phaseId: 'ph-2' };
  const archived: Activity = { id: 'old', name: 'Old', phaseIds: [], archivedAt: '2026-01-01' };
  const all = [design, general, legacy, archived];

  it.each([
    ['no phase, no assignments', [], '', null, ['general']],
    ['phase names compare without case', [], 'ph-9', 'design', ['design', 'general']],
    ['but with accents', [], 'ph-9', 'Désign', ['general']],
    ['a single phase id counts', [], 'ph-2', null, ['general', 'legacy']],
    [
      'assignments narrow the list',
      [{ taskId: 'general', phaseId: null, isActive: true }],
      '',
      null,
      ['general'],
    ],
    [
      'inactive assignments are ignored',
      [{ taskId: 'general', phaseId: null, isActive: false }],
      '',
      null,
      ['general'],
    ],
  ])('%s', (_name, assignments, phaseId, phaseName, expected) => {
    const result = allowedActivities(assignments, phaseId, all, phaseName);
    expect(result.activities.map((activity) => activity.id)).toEqual(expected);
  });

  it('reports when nothing is assigned to the chosen phase', () => {
    const result = allowedActivities(
      [{ taskId: 'design', phaseId: 'ph-1', isActive: true }],
      '',
      all,
    );
    expect(result).toMatchObject({ hasAnyAssignments: true, noneAssignedToPhase: true });
    expect(result.activities).toEqual([]);
    expect(allowedActivities([], '', all)).toMatchObject({
      hasAnyAssignments: false,
      noneAssignedToPhase: false,
    });
  });
});

describe('favourite texts', () => {
  it.each([
    [0, '0m'],
    [2700, '45m'],
    [3600, '1h'],
    [5400, '1h 30m'],
  ])('writes %i seconds as %s', (seconds, text) => {
    expect(formatShortDuration(seconds)).toBe(text);
  });

  it('builds the summary, label and tray text', () => {
    const full = favouriteRecord({
      label: '  Client work ',
      phaseName: 'Build',
      defaultDurationSeconds: 5400,
      notes: '  Review  ',
    });
    expect(favouriteSummary(full)).toBe('Website · Build · Design — Time: 1h 30m — Notes: Review');
    expect(favouriteDisplayLabel(full)).toBe('Client work');
    expect(favouriteTrayText(full)).toBe(
      'Client work — Website · Build · Design — Time: 1h 30m — Notes: Review',
    );
    const plain = favouriteRecord({ label: 'Website · Design', notes: '   ' });
    expect(favouriteSummary(plain)).toBe('Website · Design');
    expect(favouriteTrayText(plain)).toBe('Website · Design');
    expect(favouriteDisplayLabel(favouriteRecord({ label: ' ' }))).toBe('Website · Design');
    expect(
      favouriteDisplayLabel(favouriteRecord({ label: '', projectName: '', taskName: '' })),
    ).toBe('Favourite');
  });
});

describe('quick-add chips', () => {
  const recent = (projectId: string, taskId = 't1'): RecentCombination => ({
    projectId,
    projectName: projectId,
    phaseId: null,
    phaseName: null,
    taskId,
    taskName: taskId,
    billable: true,
  });

  it('orders favourites by sort order, drops recent duplicates and numbers the first nine', () => {
    const favourites = [
      favouriteRecord({ id: 'c', projectId: 'pc', sortOrder: 3 }),
      favouriteRecord({ id: 'a', projectId: 'pa', sortOrder: 1 }),
      favouriteRecord({ id: 'b', projectId: 'pb', sortOrder: 2 }),
      favouriteRecord({ id: 'gone', projectId: 'px', unavailableReason: 'Archived' }),
    ];
    const recents = [recent('pa'), ...Array.from({ length: 9 }, (_, i) => recent(`r${i}`))];
    const chips = buildQuickAddChips(favourites, recents);
    expect(chips.map((chip) => chip.key).slice(0, 4)).toEqual([
      'favourite:a',
      'favourite:b',
      'favourite:c',
      'recent:r0||t1',
    ]);
    expect(chips).toHaveLength(12);
    expect(chips.map((chip) => chip.ordinal)).toEqual([
      1,
      2,
      3,
      4,
      5,
      6,
      7,
      8,
      9,
      null,
      null,
      null,
    ]);
  });

  it('fires on plain digits only, never while typing', () => {
    const input = document.createElement('input');
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', '');
    const inner = document.createElement('span');
    editable.append(inner);
    const notEditable = document.createElement('div');
    notEditable.setAttribute('contenteditable', 'false');
    const key = (k: string, target: EventTarget | null = document.body, mods = {}) =>
      chipOrdinalForKey({ key: k, metaKey: false, ctrlKey: false, altKey: false, target, ...mods });
    expect(key('3')).toBe(3);
    expect(key('0')).toBeNull();
    expect(key('3', input)).toBeNull();
    expect(key('3', inner)).toBeNull();
    expect(key('3', notEditable)).toBe(3);
    expect(key('3', document.body, { ctrlKey: true })).toBeNull();
  });

  it('keeps only well-formed cached recents', () => {
    localStorage.setItem(
      RECENTS_CACHE_KEY,
      JSON.stringify([recent('ok'), { projectId: 1 }, null, 'x', { ...recent('y'), phaseId: 5 }]),
    );
    expect(readRecentsCache().map((item) => [item.projectId, item.phaseId])).toEqual([
      ['ok', null],
      ['y', null],
    ]);
    localStorage.setItem(RECENTS_CACHE_KEY, '{not json');
    expect(readRecentsCache()).toEqual([]);
  });
});

describe('billable status and locks', () => {
  it.each([
    ['no project', null, null, null, true],
    ['non-billable project', { type: 'non_billable' }, { billable: true }, null, false],
    ['billed by none', { type: 'tm', billBy: 'none' }, null, null, false],
    ['assignment decides', { type: 'tm', billBy: 'tasks' }, { billable: false }, null, false],
    ['activity default', { type: 'tm' }, null, { defaultBillable: false }, false],
    ['otherwise billable', { type: 'tm' }, null, null, true],
  ])('%s', (_name, project, assignment, activity, expected) => {
    expect(billableStatus(project, assignment, activity)).toBe(expected);
  });

  it('takes the invoice before the approval', () => {
    expect(lockReason({ invoiceId: 'inv' }, 'approved')).toBe('invoice');
    expect(lockReason({ invoiceId: null }, 'approved')).toBe('approval');
    expect(lockReason({ invoiceId: null }, 'pending')).toBeNull();
  });
});

describe('entries on unlisted projects', () => {
  it('fetches each missing project once and uses a placeholder when that fails', async () => {
    const fetchProject = vi.fn(async (id: string) => {
      if (id === 'gone') throw new Error('404');
      return { id, name: 'Old client work' };
    });
    const extra = await resolveUnlistedProjects(
      [{ projectId: 'listed' }, { projectId: 'old' }, { projectId: 'old' }, { projectId: 'gone' }],
      [{ id: 'listed' }],
      fetchProject,
    );
    expect(fetchProject).toHaveBeenCalledTimes(2);
    expect(extra.map((project) => project.name)).toEqual(['Old client work', '(unknown project)']);
    expect(extra.every((project) => project.active === false)).toBe(true);
  });
});

describe('createTimeEntry', () => {
  it('sends a fresh key each time unless the caller gives one', async () => {
    storeSession();
    const { calls } = mockFetch(() => json({ id: 'e1' }));
    const entry = {
      projectId: 'p1',
      taskId: 't1',
      phaseId: null,
      spentDate: '2026-03-03',
      hoursSeconds: 60,
      notes: null,
    };
    await createTimeEntry(entry);
    await createTimeEntry(entry);
    await createTimeEntry(entry, 'caller-key');
    const keys = calls.map(
      (call) => (JSON.parse(String(call.init.body)) as { idempotency_key: string }).idempotency_key,
    );
    expect(keys[0]).toMatch(/^[0-9a-f-]{36}$/);
    expect(keys[1]).not.toBe(keys[0]);
    expect(keys[2]).toBe('caller-key');
  });
});
