import { useRef } from 'react';
import { clockDigits, type ClockPreferences } from '../lib/preferences/clock';
import './clock.css';

/**
 * The running-timer clock. Changed characters carry their old and new value so
 * that each style can animate them; the accessible name is not live, so screen
 * readers are not interrupted every second.
 */
export function ClockDisplay({
  seconds,
  preferences,
}: {
  seconds: number;
  preferences: ClockPreferences;
}) {
  const previous = useRef<string | null>(null);
  const { text, digits, label } = clockDigits(seconds, preferences.showSeconds, previous.current);
  previous.current = text;
  return (
    <span
      role="timer"
      aria-live="off"
      aria-label={label}
      className={`clock clock-${preferences.style} clock-${preferences.size}${preferences.showSeconds ? '' : ' clock-ticking'}`}
    >
      {digits.map((digit, index) => (
        <span
          // Position is the identity here: a changed value must re-mount to replay its animation.
          key={`${index}-${digit.char}`}
          aria-hidden
          className={
            digit.char === ':' ? 'clock-colon' : `clock-digit${digit.changed ? ' is-changed' : ''}`
          }
          data-previous={digit.changed ? (digit.previous ?? '') : undefined}
        >
          {digit.char}
        </span>
      ))}
    </span>
  );
}
