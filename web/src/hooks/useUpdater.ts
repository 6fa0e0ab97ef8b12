import { useEffect, useState, useSyncExternalStore } from 'react';
import { clientKind, isInDesktopShell } from '../lib/native/bridge';
import {
  shellUpdaterPlatform,
  UpdateController,
  updateTarget,
  type UpdaterPlatform,
} from '../lib/native/updater';

const idle = { state: { kind: 'idle' as const }, promptOpen: false };

/** The automatic update checker, alive as long as the page that shows it. */
export function useUpdater(platform?: UpdaterPlatform): UpdateController | null {
  const [controller, setController] = useState<UpdateController | null>(null);
  useEffect(() => {
    if (!isInDesktopShell() || clientKind() !== 'desktop') return;
    const next = new UpdateController(platform ?? shellUpdaterPlatform(), updateTarget());
    setController(next);
    next.start();
    return () => {
      next.dispose();
      setController(null);
    };
  }, [platform]);
  return controller;
}

export function useUpdaterSnapshot(controller: UpdateController | null) {
  return useSyncExternalStore(
    (listener) => controller?.subscribe(listener) ?? (() => undefined),
    () => controller?.snapshot() ?? idle,
  );
}
