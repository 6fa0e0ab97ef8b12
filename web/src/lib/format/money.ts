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
      const text = currencyFormat(code, 'code', locale)
        .format(units(amountMinor))
        .replace(code, '')
        .trim();
      return { text, code };
    }
    return { text: formatMoney(amountMinor, code, locale) };
  } catch {
    return { text: formatPlainAmount(amountMinor, locale) };
  }
}

/** Typed decimal text to minor units; null when it is not a number. */
export function parseMoneyInput(text: string): number | null {
  const value = Number(text.trim().replace(/,/g, ''));
  if (text.trim() === '' || !Number.isFinite(value)) return null;
  return Math.round(value * 100);
}
