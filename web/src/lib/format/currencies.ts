export const COMMON_CURRENCIES = [
  'AUD',
  'USD',
  'NZD',
  'GBP',
  'EUR',
  'CAD',
  'SGD',
  'JPY',
  'ZAR',
] as const;

export function normaliseCurrencies(codes: readonly unknown[] | null | undefined): string[] {
  const result = new Set<string>();
  for (const code of codes ?? []) {
    if (typeof code !== 'string') continue;
    const upper = code.trim().toUpperCase();
    if (/^[A-Z]{3}$/.test(upper)) result.add(upper);
  }
  return [...result].sort();
}

type WithSupportedValues = typeof Intl & { supportedValuesOf?: (key: string) => string[] };

export function allCurrencies(): string[] {
  const supported = (Intl as WithSupportedValues).supportedValuesOf;
  if (typeof supported !== 'function') return [...COMMON_CURRENCIES];
  try {
    return normaliseCurrencies([...COMMON_CURRENCIES, ...supported('currency')]);
  } catch {
    return [...COMMON_CURRENCIES];
  }
}
