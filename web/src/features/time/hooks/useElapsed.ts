import { useEffect, useState } from 'react';
import { elapsedSeconds } from '../rules';

/**
 * Seconds since `start`, read from the clock whenever the caller renders and at least
 * once a second; 0 without a start. The tick only asks for a fresh reading, so ticks
 * lost to sleep or a throttled tab never put the figure behind.
 */
export function useElapsed(start: string | null | undefined): number {
  const [, setTicks] = useState(0);
  useEffect(() => {
    if (!start) return;
    const timer = window.setInterval(() => setTicks((ticks) => ticks + 1), 1000);
    return () => window.clearInterval(timer);
  }, [start]);
  return elapsedSeconds(start, Date.now());
}
