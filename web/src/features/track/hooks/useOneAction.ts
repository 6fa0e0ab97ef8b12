import { useCallback, useRef, useState } from 'react';

/**
 * One action at a time across buttons, forms and tray events. The guard is taken at
 * once, not at the next render, so two events arriving together cannot both pass; a
 * call while another action runs does nothing and answers false.
 */
export function useOneAction() {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const exclusive = useCallback(async (action: () => Promise<void>): Promise<boolean> => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    try {
      await action();
      return true;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, exclusive };
}
