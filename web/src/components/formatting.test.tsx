import { render as renderPlain, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ReactNode } from 'react';
import { json, mockFetch, storeSession } from '../test/fetch';
import { withServiceData } from '../test/query';
import { ClockDisplay } from './ClockDisplay';
import { CurrencySelect, Money } from './Money';

// Each render reads the organisation settings through a fresh cache.
const render = (ui: ReactNode) => renderPlain(withServiceData(ui).ui);

const prefs = { style: 'flap', showSeconds: true, size: 'large' } as const;

describe('ClockDisplay', () => {
  it('names the elapsed time and marks the digits that changed', () => {
    const { rerender } = renderPlain(<ClockDisplay seconds={59} preferences={prefs} />);
    const timer = screen.getByRole('timer', { name: '0 hours, 00 minutes, 59 seconds elapsed' });
    expect(timer).toHaveAttribute('aria-live', 'off');
    expect(timer.querySelectorAll('.is-changed')).toHaveLength(0);
    rerender(<ClockDisplay seconds={60} preferences={prefs} />);
    const changed = [...screen.getByRole('timer').querySelectorAll('.is-changed')];
    expect(
      changed.map((node) => `${node.getAttribute('data-previous')}>${node.textContent}`),
    ).toEqual(['0>1', '5>0', '9>0']);
  });

  it('drops the seconds and ticks the colon when seconds are hidden', () => {
    renderPlain(<ClockDisplay seconds={3725} preferences={{ ...prefs, showSeconds: false }} />);
    const timer = screen.getByRole('timer', { name: '1 hours, 02 minutes elapsed' });
    expect(timer).toHaveTextContent('1:02');
    expect(timer).toHaveClass('clock-ticking');
  });
});

describe('money display', () => {
  it('labels mixed currencies and offers only the active ones', async () => {
    storeSession();
    mockFetch(() =>
      json({ currencyManagementEnabled: true, activeCurrencies: ['usd', 'AUD', 'bogus'] }),
    );
    render(
      <>
        <Money amountMinor={123456} currency="USD" />
        <CurrencySelect label="Currency" value="" onChange={() => undefined} blankOption />
      </>,
    );
    expect(await screen.findByRole('combobox', { name: 'Currency' })).toBeInTheDocument();
    expect(screen.getByText(/1,234\.56/)).toHaveTextContent(/^1,234\.56 USD$/);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
      'Use default currency',
      'AUD',
      'USD',
    ]);
  });

  it('shows the fallback without an amount and hides the select when management is off', async () => {
    storeSession();
    mockFetch(() => json({ currencyManagementEnabled: false, activeCurrencies: ['AUD'] }));
    render(
      <>
        <Money amountMinor={null} currency="AUD" />
        <CurrencySelect label="Currency" value="" onChange={() => undefined} />
      </>,
    );
    expect(screen.getByText('—')).toBeInTheDocument();
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByRole('combobox')).not.toBeInTheDocument();
  });
});
