import { describe, expect, it } from 'vitest';
import {
  filterProjects,
  indexProjects,
  isValidAmount,
  labelOf,
  nextSort,
  phaseNameKey,
  reorderById,
  scaledAmount,
  sortProjects,
  TYPE_LABELS,
  type ListFilters,
  type ListedProject,
  type SortState,
} from './rules';

const clients = new Map([
  ['c-acme', 'ACME Ltd'],
  ['c-zed', 'Zed & Co'],
  ['c-eco', 'Écoles'],
]);

const projects: ListedProject[] = [
  { id: 'p3', name: 'Website', code: 'WEB-1', clientId: 'c-acme', type: 'tm', billBy: 'project' },
  { id: 'p1', name: 'Project 10', clientId: 'c-zed', type: 'fixed', billBy: 'tasks' },
  { id: 'p2', name: 'Project 2', clientId: null, type: 'non_billable', billBy: 'none' },
  {
    id: 'p5',
    name: 'Brand',
    clientId: 'c-eco',
    type: 'tm',
    billBy: 'people',
    archivedAt: '2026-01-01T00:00:00Z',
  },
  { id: 'p4', name: 'brand', code: 'BR   2', clientId: 'c-zed', type: 'fixed', billBy: 'project' },
];

const indexed = indexProjects(projects, clients, 'en');
const ids = (rows: { project: ListedProject }[]) => rows.map((row) => row.project.id);

describe('projects list filters', () => {
  const none: ListFilters = { search: '', clientId: '', type: '' };
  it.each<[string, Partial<ListFilters>, string[]]>([
    ['no filter keeps everything', {}, ['p3', 'p1', 'p2', 'p5', 'p4']],
    ['tokens may hit different fields', { search: '  acme   WEB ' }, ['p3']],
    ['every token must match', { search: 'acme brand' }, []],
    ['code is searched', { search: 'web-1' }, ['p3']],
    ['a number token matches the code', { search: 'br 2' }, ['p4']],
    ['client filter', { clientId: 'c-zed' }, ['p1', 'p4']],
    ['type filter', { type: 'tm' }, ['p3', 'p5']],
    ['all three together', { clientId: 'c-zed', type: 'fixed', search: 'brand' }, ['p4']],
    ['a clientless project never matches a client filter', { clientId: 'c-none' }, []],
  ])('%s', (_name, filters, expected) => {
    expect(ids(filterProjects(indexed, { ...none, ...filters }, 'en'))).toEqual(expected);
  });
});

describe('projects list sorting', () => {
  it.each<[string, SortState, string[]]>([
    // Numeric ordering; equal names (case ignored) fall back to the id.
    ['by name', { key: 'project', direction: 'asc' }, ['p4', 'p5', 'p2', 'p1', 'p3']],
    ['by name, descending', { key: 'project', direction: 'desc' }, ['p3', 'p1', 'p2', 'p4', 'p5']],
    // No client sorts as an empty text; accents are ignored (Écoles beside ACME, before Zed).
    ['by client', { key: 'client', direction: 'asc' }, ['p2', 'p3', 'p5', 'p4', 'p1']],
    // Ties stay ascending by name and id whichever way the key runs.
    ['by type, descending', { key: 'type', direction: 'desc' }, ['p5', 'p3', 'p2', 'p4', 'p1']],
    ['by rate source', { key: 'billBy', direction: 'asc' }, ['p2', 'p5', 'p4', 'p3', 'p1']],
    ['by status', { key: 'status', direction: 'asc' }, ['p4', 'p2', 'p1', 'p3', 'p5']],
  ])('%s', (_name, sort, expected) => {
    expect(ids(sortProjects(indexed, sort, 'en'))).toEqual(expected);
  });

  it('flips the direction on the same heading and starts another ascending', () => {
    expect(nextSort({ key: 'project', direction: 'asc' }, 'project')).toEqual({
      key: 'project',
      direction: 'desc',
    });
    expect(nextSort({ key: 'project', direction: 'desc' }, 'project').direction).toBe('asc');
    expect(nextSort({ key: 'project', direction: 'desc' }, 'client')).toEqual({
      key: 'client',
      direction: 'asc',
    });
  });

  it('shows an unknown code as it is', () => {
    expect(labelOf(TYPE_LABELS, 'tm')).toBe('Time & materials');
    expect(labelOf(TYPE_LABELS, 'retainer')).toBe('retainer');
    expect(labelOf(TYPE_LABELS, 'toString')).toBe('toString');
  });
});

describe('amounts typed into forms', () => {
  it.each<[string, boolean, boolean, number | null]>([
    // text, required, valid, × 100
    ['', false, true, null],
    ['   ', true, false, null],
    ['12.5', true, true, 1250],
    ['0', true, true, 0],
    ['1.005', false, true, 101],
    ['-1', false, false, null],
    ['1e3', false, false, null],
    ['0x10', false, false, null],
    ['.', false, false, null],
    ['abc', false, false, null],
  ])('%j (required %s) is valid: %s, minor %s', (text, required, valid, minor) => {
    expect(isValidAmount(text, required)).toBe(valid);
    expect(scaledAmount(text, 100)).toBe(minor);
  });

  it('turns hours into whole seconds', () => {
    expect(scaledAmount('10', 3600)).toBe(36000);
    expect(scaledAmount('0.25', 3600)).toBe(900);
  });
});

describe('phase names and order', () => {
  it.each<[string, string, boolean]>([
    ['  Design ', 'design', true],
    ['ｄｅｓｉｇｎ', 'Design', true],
    ['ﬁnal', 'final', true],
    ['Design', 'Designs', false],
  ])('%j and %j are the same name: %s', (a, b, same) => {
    expect(phaseNameKey(a) === phaseNameKey(b)).toBe(same);
  });

  const abc = [{ id: 'A' }, { id: 'B' }, { id: 'C' }];
  it.each<[string, string, string[]]>([
    ['A', 'C', ['B', 'C', 'A']],
    ['C', 'A', ['C', 'A', 'B']],
    ['B', 'C', ['A', 'C', 'B']],
    ['A', 'A', ['A', 'B', 'C']],
    ['A', 'missing', ['A', 'B', 'C']],
  ])('moving %s onto %s gives %j', (active, target, expected) => {
    const result = reorderById(abc, active, target);
    expect(result.map((item) => item.id)).toEqual(expected);
    expect(result).not.toBe(abc);
  });
});
