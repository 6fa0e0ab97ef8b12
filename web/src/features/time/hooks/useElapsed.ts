import { useEffect, useState } from 'react';
import { elapsedSeconds } from '../rules';

/** Seconds since `start`, ticking once a second; 0 without a start. */
export function useElapsed(start: string | null | undefined): number {
  const [seconds, setSeconds] = useState(() => elapsedSeconds(start, Date.now()));
  useEffect(() => {
    setSeconds(elapsedSeconds(start, Date.now()));
    if (!start) return;
    const timer = window.setInterval(() => setSeconds((value) => value + 1), 1000);
    return () => window.clearInterval(timer);
  }, [start]);
  return start ? seconds : 0;
}
