import { useId } from 'react';
import { normaliseCurrencies } from '../lib/format/currencies';
import { moneyDisplay } from '../lib/format/money';
import { useOrgSettings } from '../hooks/useOrgSettings';
import './money.css';

/** An amount in minor units, aligned for mixed-currency columns. */
export function Money({
  amountMinor,
  currency,
  fallback = '—',
}: {
  amountMinor: number | null | undefined;
  currency: string | null | undefined;
  fallback?: string;
}) {
  const { settings } = useOrgSettings();
  const shown = moneyDisplay(
    amountMinor,
    currency,
    {
      currencyManagementEnabled: settings?.currencyManagementEnabled === true,
      activeCurrencies: normaliseCurrencies(settings?.activeCurrencies),
    },
    { fallback },
  );
  return (
    <span className="money">
      {shown.text}
      {shown.code ? <span className="money-code"> {shown.code}</span> : null}
    </span>
  );
}

export function CurrencySelect({
  label,
  value,
  onChange,
  blankOption,
  show,
}: {
  label: string;
  value: string;
  onChange: (code: string) => void;
  /** Adds a first, empty option: true for "Use default currency", or its own text. */
  blankOption?: boolean | string;
  /** Overrides the organisation's currency management switch. */
  show?: boolean;
}) {
  const id = useId();
  const { settings } = useOrgSettings();
  const codes = normaliseCurrencies(settings?.activeCurrencies);
  const visible = (show ?? settings?.currencyManagementEnabled === true) && codes.length > 0;
  if (!visible) return null;
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} onChange={(event) => onChange(event.target.value)}>
        {blankOption ? (
          <option value="">{blankOption === true ? 'Use default currency' : blankOption}</option>
        ) : null}
        {codes.map((code) => (
          <option key={code} value={code}>
            {code}
          </option>
        ))}
      </select>
    </div>
  );
}
