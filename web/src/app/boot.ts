import type { QueryClient } from '@tanstack/react-query';
import { isInDesktopShell } from '../lib/native/bridge';
import { featureSettingsQuery } from '../lib/org/features';
import { orgSettingsQuery } from '../lib/org/orgSettings';
import { restoreSession } from '../lib/session/session';
import { hasSession } from '../lib/session/store';
import { isGuardedPath, pageAt } from './pages';
import { firstScreenModules } from './routes';

/** Named points of the start-up, for the benchmark's breakdown (`performance` marks). */
export function markBoot(step: string): void {
  try {
    performance.mark(`quillet:${step}`);
  } catch {
    // Marks are only measurements; a page without them starts the same.
  }
}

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

export interface BootRoute {
  pathname: string;
  search: string;
  desktop: boolean;
}

/** The route the first screen shows: the shell keeps it in the fragment, a browser in the path. */
export function bootRoute(): BootRoute {
  if (!isInDesktopShell())
    return { pathname: window.location.pathname, search: window.location.search, desktop: false };
  const fragment = window.location.hash.replace(/^#/, '') || '/';
  const query = fragment.indexOf('?');
  return query < 0
    ? { pathname: fragment, search: '', desktop: true }
    : { pathname: fragment.slice(0, query), search: fragment.slice(query), desktop: true };
}

/** The guarded first screen's reads, started before React so they overlap its start-up. */
export function startFirstReads(client: QueryClient, route: BootRoute): void {
  if (route.desktop) {
    // Every route of the shell but sign-in is the companion, behind the feature settings.
    if (route.pathname !== '/login') void client.prefetchQuery(featureSettingsQuery);
    return;
  }
  if (!isGuardedPath(route.pathname)) return;
  void client.prefetchQuery(featureSettingsQuery);
  // The setup guide has no onboarding check; an unused answer must not reach a later one.
  if (pageAt(route.pathname)?.area !== 'setup') void client.prefetchQuery(orgSettingsQuery);
}

/**
 * Everything the first screen waits for, started at once: its page modules, and the
 * stored session's first reads, or else the restore and, the moment it succeeds, those
 * reads. Resolves when the application may render.
 */
export async function prepareFirstScreen(
  root: HTMLElement,
  client: QueryClient,
  route: BootRoute = bootRoute(),
): Promise<void> {
  const modules = firstScreenModules(route.pathname, route.search, route.desktop);
  // A failure here is reported again, and handled, when the page itself loads.
  void Promise.allSettled(modules.map((module) => module.preload())).then(() =>
    markBoot('modules'),
  );
  if (hasSession()) {
    markBoot('session');
    startFirstReads(client, route);
    return;
  }
  showLoadingOverlay(root);
  const restored = restoreSession().then((renewed) => {
    markBoot('session');
    if (renewed) startFirstReads(client, route);
  });
  await raceRestore(restored);
  // React would otherwise warn about foreign children in its container.
  root.replaceChildren();
}
