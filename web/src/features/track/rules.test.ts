import { describe, expect, it } from 'vitest';
import type { TimeEntry } from '../time/api/timeEntries';
import {
  displayedFavourites,
  durationWithoutIdle,
  idleCorrections,
  effectiveSelection,
  idleSecondsFromEvent,
  idleText,
  rangeLabel,
  reviewRange,
  runningLabel,
  timerStartFrom,
  withTimerEntry,
} from './rules';
import { favouriteRecord } from '../../test/records';

const fav = (id: string) =>
  favouriteRecord({
    id,
    label: id,
    projectId: `p-${id}`,
    projectName: id,
    taskId: 't',
    taskName: 't',
  });

describe('displayed favourites', () => {
  const four = ['a', 'b', 'c', 'd'].map(fav);

  it('shows the first three without a stored selection', () => {
    expect(displayedFavourites(four, null).map((f) => f.id)).toEqual(['a', 'b', 'c']);
    expect(effectiveSelection(four, null)).toEqual(['a', 'b', 'c']);
  });

  it('keeps service order for a stored selection and drops vanished ids', () => {
    expect(displayedFavourites(four, ['d', 'gone', 'a']).map((f) => f.id)).toEqual(['a', 'd']);
    expect(effectiveSelection(four, ['d', 'gone', 'd', 'a'])).toEqual(['d', 'a']);
    expect(displayedFavourites(four, [])).toEqual([]);
  });
});

describe('review ranges', () => {
  it.each([
    ['day', '2026-03-03', '2026-03-03', 'Today · Tue 3 Mar', true],
    ['day', '2026-03-02', '2026-03-03', 'Mon 2 Mar', false],
    ['week', '2026-03-05', '2026-03-05', 'This week · 2–8 Mar', true],
    ['week', '2026-03-04', '2026-03-20', '2–8 Mar', false],
    ['week', '2027-03-01', '2027-03-20', '1–7 Mar', false],
    ['week', '2027-03-06', '2027-03-20', '1–7 Mar', false],
    ['week', '2022-03-01', '2022-04-01', '28 Feb–6 Mar', false],
    ['week', '2026-12-31', '2026-12-01', '28 Dec–3 Jan', false],
  ] as const)('%s around %s (today %s) reads %s', (kind, anchor, today, label, containsToday) => {
    const range = reviewRange(kind, anchor, today);
    expect(rangeLabel(kind, range, today)).toBe(label);
    expect(range.containsToday).toBe(containsToday);
  });

  it('starts weeks on Monday', () => {
    expect(reviewRange('week', '2026-03-08', '2026-03-08')).toMatchObject({
      from: '2026-03-02',
      to: '2026-03-08',
    });
  });
});

describe('idle time', () => {
  it.each([
    [300, 5, 300, '05:00'],
    ['300', 5, 300, '05:00'],
    ['soon', 5, 0, '00:00'],
    [6000.7, 5, 6000.7, '100:00'],
  ])('payload %s with %i idle minutes asks about %s seconds', (payload, minutes, seconds, text) => {
    const idle = idleSecondsFromEvent(payload, minutes);
    expect(idle).toBe(seconds);
    expect(idleText(idle ?? -1)).toBe(text);
  });

  it('ignores the event when idle detection is off', () => {
    expect(idleSecondsFromEvent(300, 0)).toBeNull();
  });

  it('cuts the idle time from the end, never below zero', () => {
    expect(durationWithoutIdle(200, 300)).toBe(0);
    expect(durationWithoutIdle(3600.9, 600.5)).toBe(3000);
  });

  const piece = (id: string, hoursSeconds: number) => ({ id, hoursSeconds });
  it.each([
    ['one entry', [piece('a', 3600)], 600, [piece('a', 3000)]],
    ['nothing to cut', [piece('a', 3600)], 0, []],
    ['only the last of a split run', [piece('a', 7200), piece('b', 3600)], 600, [piece('b', 3000)]],
    [
      'back past midnight into the earlier date',
      [piece('a', 7200), piece('b', 3600)],
      5400,
      [piece('b', 0), piece('a', 5400)],
    ],
    ['never below zero', [piece('a', 100), piece('b', 100)], 1000, [piece('b', 0), piece('a', 0)]],
  ])('takes an idle period off a run: %s', (_what, pieces, idle, expected) => {
    expect(idleCorrections(pieces, idle)).toEqual(expected);
  });
});

describe('running label', () => {
  const entry = { id: 'e', isRunning: true } as never;
  it.each([
    [{ projectName: 'Web', phaseName: 'Build', taskName: 'Dev' }, 'Web · Build · Dev'],
    [{ projectName: 'Web', phaseName: null, taskName: null }, 'Web'],
    [{}, 'Current timer'],
  ])('%o reads %s', (names, label) => {
    expect(runningLabel(entry, names)).toBe(label);
  });
  it('is null without a timer', () => {
    expect(runningLabel(null, { projectName: 'Web' })).toBeNull();
  });
});

describe('a timer the service just answered', () => {
  const row = (id: string, isRunning: boolean): TimeEntry =>
    ({ id, isRunning, hoursSeconds: 60 }) as TimeEntry;
  const state = (entries: TimeEntry[]) =>
    entries.map((e) => `${e.id}:${e.isRunning ? 'on' : 'off'}`);

  it.each([
    [
      'a start stops the one running',
      [row('a', true), row('b', false)],
      row('c', true),
      ['c:on', 'a:off', 'b:off'],
    ],
    ['a start with a known id replaces it', [row('a', false)], row('a', true), ['a:on']],
    [
      'a stop replaces the running copy',
      [row('a', true), row('b', false)],
      row('a', false),
      ['a:off', 'b:off'],
    ],
    [
      'a stop leaves other stopped rows alone',
      [row('b', false)],
      row('a', false),
      ['a:off', 'b:off'],
    ],
  ])('%s', (_name, entries, changed, expected) => {
    expect(state(withTimerEntry(entries, changed))).toEqual(expected);
  });
});

describe('starting a timer from what is on screen', () => {
  const combination = { projectId: 'p1', taskId: 't1', phaseId: 'ph1', notes: 'Homepage' };
  it.each([
    [
      'a favourite, with its default duration as elapsed time',
      { ...combination, billable: false, defaultDurationSeconds: 900 },
      { ...combination, billable: false, hoursSeconds: 900 },
    ],
    [
      'a favourite without a default duration',
      { ...combination, billable: true, defaultDurationSeconds: null },
      { ...combination, billable: true },
    ],
    [
      'an entry without an activity, phase or notes',
      { projectId: 'p1', taskId: null, phaseId: null, notes: null },
      { projectId: 'p1', taskId: '', phaseId: null, notes: null },
    ],
  ])('%s', (_name, source, expected) => {
    expect(timerStartFrom(source, '2026-03-02')).toEqual({ ...expected, spentDate: '2026-03-02' });
  });
});
