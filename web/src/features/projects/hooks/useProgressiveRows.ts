import { useEffect, useState } from 'react';

/** Rows added to the document per animation frame: more than a screenful. */
export const ROWS_PER_FRAME = 60;

/**
 * The rows to put in the document: the first screenful at once, then a chunk each
 * animation frame until every row is in. A keystroke that changes a list of thousands
 * therefore shows its count and the top of the table in one frame, and the rest of the
 * table follows without holding up the next keystroke. A new list starts again from its
 * first screenful.
 */
export function useProgressiveRows<T>(rows: readonly T[], perFrame = ROWS_PER_FRAME): readonly T[] {
  const [shown, setShown] = useState({ rows, count: perFrame });
  let current = shown;
  if (shown.rows !== rows) {
    current = { rows, count: perFrame };
    setShown(current);
  }
  const complete = current.count >= rows.length;
  useEffect(() => {
    if (complete) return undefined;
    const frame = requestAnimationFrame(() => {
      setShown((last) => (last.rows === rows ? { rows, count: last.count + perFrame } : last));
    });
    return () => cancelAnimationFrame(frame);
  }, [rows, current.count, complete, perFrame]);
  return complete ? rows : rows.slice(0, current.count);
}
