import { useEffect, useRef, useState } from 'react';
import { parseDuration } from '../../../lib/format/duration';
import { formatHours } from '../rules';

export interface TimeCellProps {
  /** The seconds the cell shows, a save in flight included. */
  seconds: number;
  /** "Enter time for " the activity label " on " the day. */
  label: string;
  pending: boolean;
  readOnly: boolean;
  /**
   * Called with the cell's day and the parsed seconds when they differ from what the cell
   * shows; taking the day lets one handler serve a whole row and stay the same across renders.
   */
  onCommit: (day: number, seconds: number) => void;
  /** Called when the text is not a duration; the field stays open with it. */
  onInvalid: () => void;
  /** The day's column, so that arrow keys can move between cells. */
  day: number;
}

/**
 * One day of one activity row. A button shows the hours; activating it opens a text field.
 * Enter or leaving the field commits, Escape or leaving it empty cancels.
 */
export function TimeCell({
  seconds,
  label,
  pending,
  readOnly,
  onCommit,
  onInvalid,
  day,
}: TimeCellProps) {
  const [text, setText] = useState<string | null>(null);
  const cancelled = useRef(false);
  const refocus = useRef(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const editing = text !== null;

  useEffect(() => {
    if (editing) {
      inputRef.current?.focus();
      inputRef.current?.select();
    } else if (refocus.current) {
      refocus.current = false;
      buttonRef.current?.focus();
    }
  }, [editing]);

  const shown = seconds === 0 ? '+' : formatHours(seconds);

  if (readOnly) {
    return <span className="week-cell-value">{seconds === 0 ? '' : formatHours(seconds)}</span>;
  }

  // True when the field may close: the text was empty, unchanged, or sent on.
  const commit = (value: string): boolean => {
    if (value.trim() === '') return true;
    const parsed = parseDuration(value);
    if (parsed === null) {
      onInvalid();
      return false;
    }
    if (parsed !== seconds) onCommit(day, parsed);
    return true;
  };

  if (editing) {
    return (
      <input
        ref={inputRef}
        className="week-cell-input"
        aria-label={label}
        placeholder="h:mm"
        inputMode="decimal"
        autoComplete="off"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            cancelled.current = true;
            refocus.current = true;
            setText(null);
          } else if (event.key === 'Enter') {
            event.preventDefault();
            if (!commit(text)) return;
            cancelled.current = true;
            refocus.current = true;
            setText(null);
          }
        }}
        onBlur={() => {
          if (cancelled.current) {
            cancelled.current = false;
            return;
          }
          if (commit(text)) setText(null);
        }}
      />
    );
  }

  const state = pending ? ', saving' : '';
  return (
    <button
      ref={buttonRef}
      type="button"
      className={`week-cell${seconds === 0 ? ' week-cell-empty' : ''}`}
      data-cell-day={day}
      aria-label={`${label}, ${seconds === 0 ? 'no time' : `${formatHours(seconds)} hours`}${state}`}
      // Still focusable while saving, so focus stays in place; the cell is locked until then.
      aria-disabled={pending || undefined}
      onClick={() => {
        if (pending) return;
        cancelled.current = false;
        setText(seconds === 0 ? '' : formatHours(seconds));
      }}
    >
      {shown}
      {pending ? (
        <span className="week-cell-saving" title="Saving in the background…">
          …
        </span>
      ) : null}
    </button>
  );
}
