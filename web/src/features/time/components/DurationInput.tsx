import { useEffect, useId, useState } from 'react';
import { parseDuration } from '../../../lib/format/duration';

/** Hours and minutes boxes for a value given as H:MM text (empty when unknown). */
function split(value: string): { hours: string; minutes: string } {
  const seconds = value.trim() ? parseDuration(value) : null;
  if (seconds === null) return { hours: '', minutes: '' };
  const minutes = Math.round(seconds / 60);
  return {
    hours: String(Math.floor(minutes / 60)),
    minutes: String(minutes % 60).padStart(2, '0'),
  };
}

/** The value of the two boxes: H:MM, or empty when both are empty. */
export function durationValue(hours: string, minutes: string): string {
  if (!hours && !minutes) return '';
  const mins = Math.min(59, Number(minutes || '0'));
  return `${Number(hours || '0')}:${String(mins).padStart(2, '0')}`;
}

export function DurationInput({
  value,
  onChange,
  label = 'Duration',
  disabled,
  onKeyDown,
}: {
  value: string;
  onChange: (value: string) => void;
  label?: string;
  disabled?: boolean;
  onKeyDown?: (event: React.KeyboardEvent<HTMLInputElement>) => void;
}) {
  const id = useId();
  const [boxes, setBoxes] = useState(() => split(value));
  // A value from the host that differs from what the boxes say replaces them.
  useEffect(() => {
    setBoxes((current) =>
      durationValue(current.hours, current.minutes) === value ? current : split(value),
    );
  }, [value]);

  const update = (next: { hours: string; minutes: string }) => {
    setBoxes(next);
    onChange(durationValue(next.hours, next.minutes));
  };

  return (
    <fieldset className="duration-input" disabled={disabled}>
      <legend className="field-label">{label}</legend>
      <span className="duration-boxes">
        <input
          id={`${id}-h`}
          inputMode="numeric"
          aria-label={`${label} hours`}
          value={boxes.hours}
          maxLength={3}
          onChange={(event) =>
            update({ ...boxes, hours: event.target.value.replace(/\D/g, '').slice(0, 3) })
          }
          onKeyDown={onKeyDown}
        />
        <label htmlFor={`${id}-h`}>hr</label>
        <input
          id={`${id}-m`}
          inputMode="numeric"
          aria-label={`${label} minutes`}
          value={boxes.minutes}
          maxLength={2}
          onChange={(event) =>
            update({ ...boxes, minutes: event.target.value.replace(/\D/g, '').slice(0, 2) })
          }
          onBlur={() => {
            const text = durationValue(boxes.hours, boxes.minutes);
            if (text) setBoxes(split(text));
          }}
          onKeyDown={onKeyDown}
        />
        <label htmlFor={`${id}-m`}>min</label>
      </span>
    </fieldset>
  );
}
