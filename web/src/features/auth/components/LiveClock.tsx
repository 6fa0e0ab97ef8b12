import { useEffect, useState } from 'react';

const pad = (value: number) => String(value).padStart(2, '0');

/** Ticks on each second boundary rather than drifting with a fixed interval. */
export function LiveClock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    let timer = 0;
    const tick = () => {
      const current = new Date();
      setNow(current);
      timer = window.setTimeout(tick, 1000 - current.getMilliseconds());
    };
    timer = window.setTimeout(tick, 1000 - new Date().getMilliseconds());
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <p className="brand-clock" aria-hidden>
      <span className="brand-clock-main">
        {pad(now.getHours())}:{pad(now.getMinutes())}
      </span>
      <span className="brand-clock-seconds">{pad(now.getSeconds())}</span>
    </p>
  );
}
