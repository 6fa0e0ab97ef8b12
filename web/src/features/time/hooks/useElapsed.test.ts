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
});
