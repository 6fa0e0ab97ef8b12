import { describe, expect, it } from 'vitest';
import { normaliseCurrencies, allCurrencies, COMMON_CURRENCIES } from './currencies';
import {
  addDays,
  formatDate,
  formatDayLabel,
  localDate,
  startOfWeek,
  startOfWeekDate,
} from './dates';
import { formatDuration, parseDuration } from './duration';
import { formatMoney, moneyDisplay, parseMoneyInput } from './money';

describe('parseDuration', () => {
  it.each<[string, number | null]>([
    ['1:30', 5400],
    [':30', 1800],
    ['2:5', 7500],
    ['  0:45 ', 2700],
    ['1:75', null],
    ['1:60', null],
    ['0.25', 900],
    ['.5', 1800],
    ['1.26', 4560],
    ['1.999', 7200],
    ['3', 10800],
    ['1h', null],
    ['', null],
    ['-1', null],
    ['1:2:3', null],
    // Decimal hours round as written: 61.5 minutes is 62, not 61.
    ['1.025', 3720],
    ['1.0249', 3660],
    ['0.125', 480],
    ['1.', 3600],
    ['.', null],
    ['1e3', null],
    ['0x10', null],
    // Numbers too large to hold exactly are no duration at all, never Infinity.
    ['9'.repeat(400), null],
    [`${'9'.repeat(400)}:00`, null],
    ['9'.repeat(400) + '.5', null],
  ])('parses %j as %s', (text, seconds) => {
    expect(parseDuration(text)).toBe(seconds);
  });
});

describe('formatDuration', () => {
  it.each([
    [5400, '1:30'],
    [59, '0:00'],
    [3599, '0:59'],
    [90000, '25:00'],
    [-30, '0:00'],
  ])('formats %i seconds as %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('dates', () => {
  it.each<[Date | string | null | undefined, string]>([
    ['2026-03-05T23:30:00Z', '5 Mar 2026'],
    ['2026-03-05', '5 Mar 2026'],
    ['05/03/2026', '—'],
    ['2026-02-30', '—'],
    ['', '—'],
    [null, '—'],
    [new Date(2026, 2, 5, 23, 30), '5 Mar 2026'],
    [new Date('invalid'), '—'],
  ])('formatDate(%j) is %s', (value, label) => {
    expect(formatDate(value)).toBe(label);
  });

  it('labels days and adds days across month ends in UTC', () => {
    expect(formatDayLabel('2026-03-05')).toBe('Thu 5 Mar');
    expect(addDays('2026-02-27', 2)).toBe('2026-03-01');
    expect(addDays('2026-03-01', -1)).toBe('2026-02-28');
    expect(localDate(new Date(2026, 0, 9))).toBe('2026-01-09');
  });

  it.each([
    ['2026-03-08', 1, '2026-03-02'],
    ['2026-03-08', 7, '2026-03-08'],
    ['2026-03-02', 1, '2026-03-02'],
    ['2026-03-07', 7, '2026-03-01'],
    ['2026-03-04', 3, '2026-03-04'],
    ['2026-03-03', 3, '2026-02-25'],
  ])('the week of %s starting on day %i begins %s', (date, start, expected) => {
    expect(startOfWeek(date, start)).toBe(expected);
  });

  it('gives the start of week of a date object at UTC midnight', () => {
    expect(startOfWeekDate(new Date('2026-03-08T12:00:00Z'), 1).toISOString()).toBe(
      '2026-03-02T00:00:00.000Z',
    );
  });
});

describe('money', () => {
  const two = { currencyManagementEnabled: true, activeCurrencies: ['AUD', 'USD'] };
  const one = { currencyManagementEnabled: true, activeCurrencies: ['AUD'] };
  const off = { currencyManagementEnabled: false, activeCurrencies: ['AUD', 'USD'] };

  it.each([
    ['several active currencies', 123456, 'USD', two, { text: '1,234.56', code: 'USD' }],
    ['one active currency', 123456, 'aud', one, { text: '$1,234.56' }],
    ['management off', 123456, 'USD', off, { text: '1,234.56' }],
    ['no currency', 5, null, two, { text: '0.05' }],
    ['no amount', null, 'USD', two, { text: '—' }],
    ['an unknown code', 100, 'ZZ!', two, { text: '1.00' }],
    ['negative zero', -0, 'USD', two, { text: '0.00', code: 'USD' }],
  ])('shows %s', (_name, amount, currency, context, expected) => {
    expect(moneyDisplay(amount, currency, context, { locale: 'en-AU' })).toEqual(expected);
  });

  it('formats with two decimals for every currency and never prints negative zero', () => {
    expect(formatMoney(1000, 'JPY', 'en-AU')).toMatch(/^JPY\s10\.00$/);
    expect(formatMoney(-0, 'AUD', 'en-AU')).toBe('$0.00');
  });

  it.each([
    ['en-US', -123456, '-1,234.56'],
    ['en-GB', -123456, '-1,234.56'],
    ['en-AU', -123456, '-1,234.56'],
    ['ja-JP', -123456, '-1,234.56'],
    ['de-DE', -123456, '-1.234,56'],
    ['en-US', 123456, '1,234.56'],
  ])(
    'keeps the minus sign against the number in mixed columns (%s, %i)',
    (locale, amount, text) => {
      expect(moneyDisplay(amount, 'USD', two, { locale })).toEqual({ text, code: 'USD' });
    },
  );

  it.each<[string, string, number | null]>([
    ['12.345', 'en-US', 1235],
    ['1.005', 'en-US', 101],
    ['1,000.10', 'en-US', 100010],
    ['-5.5', 'en-US', -550],
    ['-0', 'en-US', 0],
    ['12.', 'en-US', 1200],
    ['.5', 'en-US', 50],
    ['1,00,000', 'en-IN', 10000000],
    ['12,50', 'de-DE', 1250],
    ['1.234,5', 'de-DE', 123450],
    ['1 234,56', 'fr-FR', 123456],
    // Grouping that does not fit the locale is refused, not read as another number.
    ['12,50', 'en-US', null],
    ['1,2345', 'en-US', null],
    ['12.50', 'de-DE', null],
    ['0x10', 'en-US', null],
    ['1e3', 'en-US', null],
    ['Infinity', 'en-US', null],
    ['1..2', 'en-US', null],
    ['$12', 'en-US', null],
    ['abc', 'en-US', null],
    ['-', 'en-US', null],
    ['.', 'en-US', null],
    ['  ', 'en-US', null],
    ['9'.repeat(400), 'en-US', null],
  ])('reads the typed amount %j in %s as %s minor units', (text, locale, minor) => {
    expect(parseMoneyInput(text, locale)).toBe(minor);
  });
});

describe('currencies', () => {
  it('normalises lists of codes', () => {
    expect(normaliseCurrencies([' usd', 'AUD', 'aud', 'EURO', 'N1Z', 7, null])).toEqual([
      'AUD',
      'USD',
    ]);
    expect(normaliseCurrencies(undefined)).toEqual([]);
  });

  it('unites the common list with what the platform knows', () => {
    const all = allCurrencies();
    for (const code of COMMON_CURRENCIES) expect(all).toContain(code);
    expect([...all].sort()).toEqual(all);
  });
});
