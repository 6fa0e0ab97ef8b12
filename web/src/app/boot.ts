import { isInDesktopShell } from '../lib/native/bridge';

/** In the shell no worker may serve stale assets; in a browser the clean-up worker retires old ones. */
export async function manageServiceWorkers(): Promise<void> {
  const container = navigator.serviceWorker;
  if (isInDesktopShell()) {
    try {
      const registrations = (await container?.getRegistrations?.()) ?? [];
      await Promise.all(
        registrations.map((registration) => registration.unregister().catch(() => false)),
      );
    } catch {
      // Service workers may be unavailable in the web view.
    }
    try {
      const keys = (await globalThis.caches?.keys()) ?? [];
      await Promise.all(keys.map((key) => caches.delete(key).catch(() => false)));
    } catch {
      // Nor is cache storage guaranteed.
    }
    return;
  }
  if (!container || typeof container.register !== 'function') return;
  container.register('/sw.js', { scope: '/', type: 'classic' }).catch(() => undefined);
}

export const RESTORE_BUDGET_MS = 2_500;

/** Whichever ends first: the restore or the time budget. */
export function raceRestore(
  restore: Promise<unknown>,
  budgetMs = RESTORE_BUDGET_MS,
): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, budgetMs);
    restore.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      () => {
        clearTimeout(timer);
        resolve();
      },
    );
  });
}

export function showLoadingOverlay(root: HTMLElement): void {
  const overlay = document.createElement('div');
  overlay.setAttribute('role', 'status');
  overlay.setAttribute('aria-live', 'polite');
  overlay.textContent = 'Loading…';
  Object.assign(overlay.style, {
    position: 'fixed',
    inset: '0',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    background: '#f6f6f5',
    color: '#6a6864',
    font: '15px system-ui, sans-serif',
  });
  root.replaceChildren(overlay);
}
