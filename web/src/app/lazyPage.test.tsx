import { act, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, it, vi } from 'vitest';

const FAILURE = 'Failed to fetch dynamically imported module: https://x/assets/DayPage-abc.js';

/** What the bundler's preload helper does with a failed import: ask, and swallow it if cancelled. */
function bundlerImport<T>(load: () => Promise<T>): Promise<T | undefined> {
  return load().catch((error: unknown) => {
    const event = new Event('vite:preloadError', { cancelable: true }) as Event & {
      payload?: unknown;
    };
    event.payload = error;
    window.dispatchEvent(event);
    if (!event.defaultPrevented) throw error;
    return undefined;
  });
}

describe('a page module that fails to load', () => {
  it.each([
    ['the first time: the page reloads and the loading state stays', null, true],
    ['again within five minutes: the error card shows', 60_000, false],
  ])('%s', async (_name, lastReloadAgo, reloads) => {
    // Fresh modules: the pending-reload state lives for one page load.
    vi.resetModules();
    const { fnv1a, installChunkRecovery, RECOVERY_KEY_PREFIX } =
      await import('../lib/chunkRecovery');
    const { lazyPage } = await import('./lazyPage');
    const { ErrorBoundary } = await import('./ErrorBoundary');
    const now = 1_800_000_000_000;
    if (lastReloadAgo !== null)
      sessionStorage.setItem(RECOVERY_KEY_PREFIX + fnv1a(FAILURE), String(now - lastReloadAgo));
    const reload = vi.fn();
    const stop = installChunkRecovery({ now: () => now, reload });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let imported: Promise<unknown> = Promise.resolve();
    const Page = lazyPage(() => {
      const result = bundlerImport<Record<'DayPage', () => null>>(() =>
        Promise.reject(new Error(FAILURE)),
      );
      imported = result.catch(() => undefined);
      return result;
    }, 'DayPage');
    try {
      render(
        <ErrorBoundary>
          <Suspense fallback={<p role="status">Loading…</p>}>
            <Page />
          </Suspense>
        </ErrorBoundary>,
      );
      if (reloads) {
        // Let the swallowed import settle and React render whatever follows from it.
        await act(async () => {
          await imported;
        });
        expect(reload).toHaveBeenCalledTimes(1);
        expect(screen.getByRole('status')).toHaveTextContent('Loading…');
        expect(screen.queryByRole('alert')).not.toBeInTheDocument();
      } else {
        expect(await screen.findByRole('alert')).toHaveTextContent(FAILURE);
        expect(reload).not.toHaveBeenCalled();
      }
    } finally {
      stop();
    }
  });
});

describe('the first screen of a route', () => {
  it.each([
    ['arrives: the page shows', true],
    ['fails: the error card shows', false],
  ])(
    'waits for its module without a Suspense fallback; when the module %s',
    async (_name, arrives) => {
      const { lazyPage, LoadedFirst } = await import('./lazyPage');
      const { ErrorBoundary } = await import('./ErrorBoundary');
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      let settle: (arrived: boolean) => void = () => undefined;
      const module = new Promise<Record<'Page', () => React.JSX.Element>>((resolve, reject) => {
        settle = (arrived) =>
          arrived
            ? resolve({ Page: () => <h1>Day</h1> })
            : reject(new Error('Failed to fetch dynamically imported module: Page.js'));
      });
      const Page = lazyPage(() => module, 'Page');
      // React shows a revealed fallback's content no sooner than 300 ms after the fallback.
      const suspended = vi.fn(() => null);
      function Suspended() {
        return suspended();
      }
      render(
        <ErrorBoundary>
          <Suspense fallback={<Suspended />}>
            <LoadedFirst modules={[Page]} fallback={<p role="status">Loading…</p>}>
              <Page />
            </LoadedFirst>
          </Suspense>
        </ErrorBoundary>,
      );
      expect(screen.getByRole('status')).toHaveTextContent('Loading…');
      await act(async () => {
        settle(arrives);
        await module.catch(() => undefined);
      });
      if (arrives) {
        expect(screen.getByRole('heading', { name: 'Day' })).toBeInTheDocument();
        expect(suspended).not.toHaveBeenCalled();
      } else {
        expect(await screen.findByRole('alert')).toHaveTextContent('Failed to fetch');
      }
    },
  );
});
