import { scaleDecimal } from './decimal';

/** Every currency is shown with two decimals, even those that normally have none. */
function currencyFormat(currency: string, display: 'symbol' | 'code', locale?: string) {
  return new Intl.NumberFormat(locale, {
    style: 'currency',
    currency,
    currencyDisplay: display,
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  });
}

const units = (minor: number) => {
  const value = minor / 100;
  return Object.is(value, -0) || value === 0 ? 0 : value;
};

export function formatMoney(amountMinor: number, currency: string, locale?: string): string {
  return currencyFormat(currency, 'symbol', locale).format(units(amountMinor));
}

export function formatPlainAmount(amountMinor: number, locale?: string): string {
  return new Intl.NumberFormat(locale, {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  }).format(units(amountMinor));
}

export interface MoneyContext {
  currencyManagementEnabled: boolean;
  activeCurrencies: readonly string[];
}

export type MoneyDisplay = { text: string; code?: string };

/** What a money cell shows, so that mixed-currency columns line up. */
export function moneyDisplay(
  amountMinor: number | null | undefined,
  currency: string | null | undefined,
  context: MoneyContext,
  options: { fallback?: string; locale?: string } = {},
): MoneyDisplay {
  const { fallback = '—', locale } = options;
  if (amountMinor === null || amountMinor === undefined || !Number.isFinite(amountMinor))
    return { text: fallback };
  const active = context.activeCurrencies;
  if (!currency || !context.currencyManagementEnabled || active.length === 0) {
    return { text: formatPlainAmount(amountMinor, locale) };
  }
  const code = currency.trim().toUpperCase();
  try {
    if (active.length > 1) {
      // The code and the space beside it go; a minus sign in front of the code stays
      // against the number ("-1,234.56", never "- 1,234.56").
      const text = currencyFormat(code, 'code', locale)
        .formatToParts(units(amountMinor))
        .filter(
          (part) => part.type !== 'currency' && !(part.type === 'literal' && !part.value.trim()),
        )
        .map((part) => part.value)
        .join('')
        .trim();
      return { text, code };
    }
    return { text: formatMoney(amountMinor, code, locale) };
  } catch {
    return { text: formatPlainAmount(amountMinor, locale) };
  }
}

function separators(locale?: string) {
  const parts = new Intl.NumberFormat(locale).formatToParts(11111.1);
  return {
    group: parts.find((part) => part.type === 'group')?.value ?? ',',
    decimal: parts.find((part) => part.type === 'decimal')?.value ?? '.',
  };
}

/**
 * Digit groups as the locale writes them: a lead of one to three digits, then groups of
 * two or three (Indian grouping) ending in three. "12,50" in English is therefore no
 * amount at all rather than 1,250.
 */
function wholeDigits(whole: string, group: string): string | null {
  // Locales that group with a (narrow) no-break space are typed with any space.
  const groups = group.trim() === '' ? whole.split(/\s/) : whole.split(group);
  if (groups.length === 1) return /^\d*$/.test(whole) ? whole : null;
  const [lead = '', ...rest] = groups;
  const last = rest[rest.length - 1] ?? '';
  const valid =
    /^\d{1,3}$/.test(lead) && rest.every((part) => /^\d{2,3}$/.test(part)) && /^\d{3}$/.test(last);
  return valid ? groups.join('') : null;
}

/**
 * Typed decimal text in the user's locale to minor units (half a minor unit rounds up);
 * null when it is not a plain decimal amount. Hexadecimal, exponents and other forms a
 * script would accept as numbers are refused.
 */
export function parseMoneyInput(text: string, locale?: string): number | null {
  const { group, decimal } = separators(locale);
  let value = text.trim();
  const negative = value.startsWith('-') || value.startsWith('\u2212');
  if (negative) value = value.slice(1);
  const [whole = '', fraction = '', ...extra] = value.split(decimal);
  if (extra.length > 0 || !/^\d*$/.test(fraction)) return null;
  const digits = wholeDigits(whole, group);
  if (digits === null || digits + fraction === '') return null;
  const minor = scaleDecimal(digits, fraction, 100);
  if (minor === null) return null;
  return negative && minor !== 0 ? -minor : minor;
}
