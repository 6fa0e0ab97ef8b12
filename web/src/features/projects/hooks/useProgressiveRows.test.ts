import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useProgressiveRows } from './useProgressiveRows';

const list = (length: number, prefix = 'p') => Array.from({ length }, (_, i) => `${prefix}${i}`);

describe('rows put in the document a screenful per frame', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows the first screenful at once and the rest over the next frames, in order', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    const rows = list(250);
    const { result } = renderHook(() => useProgressiveRows(rows, 100));
    expect(result.current).toEqual(rows.slice(0, 100));
    act(() => vi.advanceTimersToNextFrame());
    expect(result.current).toEqual(rows.slice(0, 200));
    act(() => vi.advanceTimersToNextFrame());
    expect(result.current).toBe(rows);
    act(() => vi.advanceTimersToNextFrame());
    expect(result.current).toBe(rows);
  });

  it('starts a new list from its first screenful, never mixing in rows of the old one', () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    const { result, rerender } = renderHook(({ rows }) => useProgressiveRows(rows, 100), {
      initialProps: { rows: list(300, 'old') },
    });
    act(() => vi.advanceTimersToNextFrame());
    expect(result.current).toHaveLength(200);

    const narrowed = list(150, 'new');
    rerender({ rows: narrowed });
    expect(result.current).toEqual(narrowed.slice(0, 100));
    act(() => vi.advanceTimersToNextFrame());
    expect(result.current).toBe(narrowed);
  });

  it('returns a short list as it is', () => {
    const rows = list(3);
    const { result } = renderHook(() => useProgressiveRows(rows, 100));
    expect(result.current).toBe(rows);
  });
});
