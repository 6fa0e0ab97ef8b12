import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useElapsed } from './useElapsed';

describe('ticking elapsed counter', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('starts from the start timestamp, ticks each second and restarts when it changes', () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-03T10:00:00Z') });
    const { result, rerender } = renderHook(({ start }) => useElapsed(start), {
      initialProps: { start: '2026-03-03T09:59:55Z' as string | null },
    });
    expect(result.current).toBe(5);
    act(() => vi.advanceTimersByTime(2000));
    expect(result.current).toBe(7);

    rerender({ start: '2026-03-03T09:00:02Z' });
    expect(result.current).toBe(3600);
    rerender({ start: null });
    act(() => vi.advanceTimersByTime(3000));
    expect(result.current).toBe(0);
  });

  it('reads the clock again after ticks were skipped by sleep or throttling', () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-03T10:00:00Z') });
    const { result } = renderHook(() => useElapsed('2026-03-03T09:59:55Z'));
    // The machine sleeps for two hours: the clock moves on, no interval fires.
    act(() => vi.setSystemTime(Date.parse('2026-03-03T12:00:00Z')));
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current).toBe(2 * 3600 + 5 + 1);
    // A throttled tab fires one tick in ten seconds.
    act(() => vi.setSystemTime(Date.now() + 9000));
    act(() => vi.advanceTimersByTime(1000));
    expect(result.current).toBe(2 * 3600 + 5 + 11);
  });
});
