import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../test/bridge';
import { json, mockFetch, SESSION_ORG, SESSION_USER, storeSession } from '../test/fetch';
import { raceRestore, type BootRoute } from './boot';
import { ErrorBoundary } from './ErrorBoundary';

/** A response the test hands out when it chooses. */
function held() {
  let answer: (response: Response) => void = () => undefined;
  const response = new Promise<Response>((resolve) => (answer = resolve));
  return { response, answer };
}

const pathOf = (url: string) => new URL(url).pathname.replace(/^\/api/, '');

/** Boot with fresh modules, so that no page module is in yet. */
async function freshBoot() {
  vi.resetModules();
  const boot = await import('./boot');
  const { firstScreenModules } = await import('./routes');
  const { createQueryClient } = await import('../lib/api/queryClient');
  return { ...boot, firstScreenModules, client: createQueryClient() };
}

describe('the first screen', () => {
  // The first import of a page module is compiled on the spot; do that before any test waits.
  beforeAll(async () => {
    await Promise.all([
      import('./shell/Layout'),
      import('../features/day/components/DayPage'),
      import('../features/onboarding/components/OnboardingPage'),
      import('../features/track/components/TrackCompactPage'),
      import('../features/auth/components/SignInPage'),
    ]);
  }, 60_000);

  it.each<[string, BootRoute, string[]]>([
    [
      'a page in the shell',
      { pathname: '/day', search: '', desktop: false },
      ['/orgs/me/features', '/orgs/me'],
    ],
    [
      'the setup guide',
      { pathname: '/onboarding', search: '', desktop: false },
      ['/orgs/me/features'],
    ],
    [
      'the desktop companion',
      { pathname: '/track', search: '', desktop: true },
      ['/orgs/me/features'],
    ],
    ['the sign-in page', { pathname: '/login', search: '', desktop: false }, []],
  ])(
    'of %s with a stored session: its reads start together and its modules load meanwhile',
    async (_name, route, reads) => {
      if (route.desktop) installBridge();
      storeSession();
      const answers = held();
      const { calls } = mockFetch(() => answers.response);
      const { prepareFirstScreen, firstScreenModules, client } = await freshBoot();
      const root = document.createElement('div');

      await prepareFirstScreen(root, client, route);

      // Every read is on its way while none has been answered.
      const requested = () => calls.map((call) => pathOf(call.url)).sort();
      await vi.waitFor(() => expect(requested()).toEqual([...reads].sort()));
      const modules = firstScreenModules(route.pathname, route.search, route.desktop);
      expect(modules.length).toBeGreaterThan(0);
      await vi.waitFor(() => expect(modules.every((module) => module.isLoaded())).toBe(true));
      expect(requested()).toEqual([...reads].sort());
      expect(root).toBeEmptyDOMElement();
      answers.answer(json({}));
    },
  );

  it('without a stored session: the modules load during the restore, and the reads start the moment it succeeds', async () => {
    const refresh = held();
    const features = held();
    const { calls } = mockFetch((url) => {
      const path = pathOf(url);
      if (path === '/auth/refresh') return refresh.response;
      if (path === '/orgs/me/features') return features.response;
      return json({ onboardingCompletedAt: '2026-01-01T00:00:00Z' });
    });
    const { prepareFirstScreen, firstScreenModules, client } = await freshBoot();
    const root = document.createElement('div');
    const route: BootRoute = { pathname: '/day', search: '', desktop: false };
    let ready = false;
    const prepared = prepareFirstScreen(root, client, route).then(() => (ready = true));

    const modules = firstScreenModules(route.pathname, route.search, route.desktop);
    await vi.waitFor(() => expect(modules.every((module) => module.isLoaded())).toBe(true));
    expect(root).toHaveTextContent('Loading…');
    expect(calls.map((call) => pathOf(call.url))).toEqual(['/auth/refresh']);
    expect(ready).toBe(false);

    refresh.answer(
      json({
        access_token: 'token-2',
        user: SESSION_USER,
        org: { ...SESSION_ORG, week_start_day: 1 },
      }),
    );
    await prepared;
    // Both reads left before the application rendered, the organisation without waiting
    // for the feature settings.
    expect(calls.map((call) => pathOf(call.url)).sort()).toEqual(
      ['/auth/refresh', '/orgs/me', '/orgs/me/features'].sort(),
    );
    expect(root).toBeEmptyDOMElement();
    features.answer(json({ definitions: [], states: {} }));
  });
});

describe('start-up restore race', () => {
  it('renders after the budget when the restore is slow, or as soon as it ends', async () => {
    vi.useFakeTimers();
    try {
      let done = false;
      void raceRestore(new Promise(() => undefined), 2500).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(2499);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(done).toBe(true);
      let early = false;
      void raceRestore(Promise.reject(new Error('no cookie')), 2500).then(() => (early = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(early).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

function Broken({ error }: { error: unknown }): never {
  throw error;
}

describe('ErrorBoundary', () => {
  it('shows the card with the message, logs it, and offers both reloads', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload } as Location);
    render(
      <ErrorBoundary>
        <Broken error={new Error('<b>bad</b> thing')} />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('heading', { name: 'Quillet Time hit a problem' })).toBeInTheDocument();
    expect(screen.getByText('<b>bad</b> thing')).toBeInTheDocument();
    expect(log).toHaveBeenCalledWith(
      '[ErrorBoundary] Unhandled render error:',
      expect.any(Error),
      expect.anything(),
    );
    await userEvent.click(screen.getByRole('button', { name: 'Reload' }));
    await userEvent.click(screen.getByRole('button', { name: 'Reset and reload' }));
    await vi.waitFor(() => expect(reload).toHaveBeenCalledTimes(2));
  });

  it('uses the fallback text for an empty message', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <ErrorBoundary>
        <Broken error={{ weird: true }} />
      </ErrorBoundary>,
    );
    expect(
      screen.getByText('An unexpected error occurred while loading the app.'),
    ).toBeInTheDocument();
  });
});
