import { describe, expect, it, vi } from 'vitest';
import {
  CLOCK_PREFERENCES_EVENT,
  clockDigits,
  clockPreferencesKey,
  readClockPreferences,
  writeClockPreferences,
} from './clock';
import { anyText, filterKey, oneOf, readFilter, writeFilter } from './filters';

describe('clock preferences', () => {
  it.each<[string, string | null, object]>([
    ['nothing stored', null, { style: 'clean', showSeconds: true, size: 'medium' }],
    ['invalid JSON', '{oops', { style: 'clean', showSeconds: true, size: 'medium' }],
    ['a list', '[1,2]', { style: 'clean', showSeconds: true, size: 'medium' }],
    [
      'an unknown style',
      '{"style":"neon","showSeconds":false,"size":"large"}',
      { style: 'clean', showSeconds: false, size: 'large' },
    ],
    [
      'wrong types',
      '{"style":"flap","showSeconds":"no","size":3}',
      { style: 'flap', showSeconds: true, size: 'medium' },
    ],
    [
      'a huge string',
      JSON.stringify({ style: 'x'.repeat(100_000) }),
      { style: 'clean', showSeconds: true, size: 'medium' },
    ],
  ])('reads %s field by field', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(clockPreferencesKey('u1'), stored);
    expect(readClockPreferences('u1')).toEqual(expected);
  });

  it('stores per user and announces the change', () => {
    const listener = vi.fn();
    window.addEventListener(CLOCK_PREFERENCES_EVENT, listener);
    writeClockPreferences(null, { style: 'pop', showSeconds: false, size: 'small' });
    window.removeEventListener(CLOCK_PREFERENCES_EVENT, listener);
    expect(localStorage.getItem('hl_clock_preferences:anonymous')).toBe(
      '{"style":"pop","showSeconds":false,"size":"small"}',
    );
    expect((listener.mock.calls[0]?.[0] as CustomEvent).detail).toEqual({
      userId: 'anonymous',
      preferences: { style: 'pop', showSeconds: false, size: 'small' },
    });
  });

  it('marks only the characters that changed, aligned from the right', () => {
    const first = clockDigits(3599, true, null);
    expect(first.text).toBe('0:59:59');
    expect(first.digits.every((digit) => !digit.changed)).toBe(true);
    const next = clockDigits(3600, true, first.text);
    expect(next.text).toBe('1:00:00');
    expect(next.digits.filter((d) => d.changed).map((d) => `${d.previous}>${d.char}`)).toEqual([
      '0>1',
      '5>0',
      '9>0',
      '5>0',
      '9>0',
    ]);
    const longer = clockDigits(36000, true, '9:59:59');
    expect(longer.digits[0]).toMatchObject({ char: '1', changed: true });
    expect(longer.label).toBe('10 hours, 00 minutes, 00 seconds elapsed');
    expect(clockDigits(-5, false, null)).toMatchObject({
      text: '0:00',
      label: '0 hours, 00 minutes elapsed',
    });
  });
});

describe('persisted filters', () => {
  const status = oneOf(['all', 'active', 'archived'] as const);

  it('builds keys with fallbacks for a missing organisation or user', () => {
    expect(filterKey(null, undefined, 'projects.status')).toBe(
      'hl_filter:no-org:anonymous:projects.status',
    );
    expect(filterKey('o', 'u', 'x')).toBe('hl_filter:o:u:x');
  });

  it.each<[string, string | null, string]>([
    ['a valid value', '"archived"', 'archived'],
    ['an unknown value', '"deleted"', 'active'],
    ['invalid JSON', 'archived', 'active'],
    ['the wrong type', '{"a":1}', 'active'],
    ['nothing', null, 'active'],
  ])('reads %s', (_name, stored, expected) => {
    const key = filterKey('o', 'u', 'projects.status');
    if (stored !== null) localStorage.setItem(key, stored);
    expect(readFilter(key, status, 'active')).toBe(expected);
  });

  it('writes at once and survives storage errors', () => {
    writeFilter('k', 'x');
    expect(readFilter('k', anyText, '')).toBe('x');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(() => writeFilter('k', 'y')).not.toThrow();
  });
});
