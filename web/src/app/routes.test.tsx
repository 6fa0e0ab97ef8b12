import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeAll, describe, expect, it } from 'vitest';
import { installBridge } from '../test/bridge';
import { featureSettings, json, mockService, storeSession } from '../test/fetch';
import { renderAt } from '../test/render';
import { PAGES } from './pages';
import { BrowserRoutes, DesktopRoutes } from './routes';

// The first import of a page module is compiled on the spot; do that before any test's clock runs.
beforeAll(async () => {
  await Promise.all([
    import('./shell/Layout'),
    import('../features/auth/components/SignInPage'),
    import('../features/day/components/DayPage'),
    import('../features/week/components/WeekPage'),
    import('../features/projects/components/ProjectsPage'),
    import('../features/reports/components/ReportsPage'),
    import('../features/onboarding/components/OnboardingPage'),
  ]);
}, 60_000);

const onboarded = {
  name: 'Demo Studio',
  onboardingCompletedAt: '2026-01-01T00:00:00Z',
  onboardingSkippedAt: null,
};

function signedIn(features = featureSettings(), org: unknown = onboarded) {
  storeSession();
  return mockService({
    'GET /orgs/me/features': features,
    'GET /orgs/me': org,
    'GET /auth/me': { isPlatformAdmin: false },
    'GET /smartsheet/my-work-report/config': null,
    'GET /clients/summary': [],
  });
}

const location = () => screen.getByTestId('location').textContent;

describe('browser routes', () => {
  it('sends a signed-out visitor to sign in with the encoded return path', async () => {
    mockService({
      'GET /auth/availability': { selfServeSignupEnabled: false, smartsheetRegions: ['us'] },
    });
    renderAt('/week?x=1', <BrowserRoutes />);
    await waitFor(() => expect(location()).toBe('/login?from=%2Fweek%3Fx%3D1'));
    expect(await screen.findByRole('heading', { name: 'Welcome back' })).toBeInTheDocument();
  });

  it.each([
    ['/projects/abc/edit', '/projects/abc'],
    ['/members?tab=x', '/people?tab=x'],
    ['/smartsheet?setup=1', '/settings/smartsheet?setup=1'],
    ['/no/such/page', '/day'],
  ])('redirects %s to %s', async (from, to) => {
    signedIn();
    renderAt(from, <BrowserRoutes />);
    await waitFor(() => expect(location()).toBe(to));
  });

  it('redirects a switched-off feature to the day view', async () => {
    signedIn(featureSettings(['reporting']));
    renderAt('/reports', <BrowserRoutes />);
    await waitFor(() => expect(location()).toBe('/day'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Today' })).toBeInTheDocument();
  });

  it('opens every feature when the feature settings cannot be read', async () => {
    storeSession();
    mockService({
      'GET /orgs/me/features': () => json({ message: 'down' }, 500),
      'GET /orgs/me': onboarded,
      'GET /auth/me': { isPlatformAdmin: false },
    });
    renderAt('/reports', <BrowserRoutes />);
    expect(await screen.findByRole('heading', { level: 1, name: 'Reports' })).toBeInTheDocument();
    expect(location()).toBe('/reports');
  });

  it('sends a new organisation to the setup guide, unless the guide is switched off', async () => {
    const fresh = { name: 'New', onboardingCompletedAt: null, onboardingSkippedAt: null };
    signedIn(featureSettings(), fresh);
    const first = renderAt('/week', <BrowserRoutes />);
    await waitFor(() => expect(location()).toBe('/onboarding'));
    first.unmount();
    signedIn(featureSettings(['setup_guide']), fresh);
    renderAt('/week', <BrowserRoutes />);
    expect(await screen.findByRole('heading', { level: 1, name: 'Week' })).toBeInTheDocument();
  });
});

describe('every page offered in the sidebar or the palette', () => {
  // Loaded up front, so that each case waits for its render and not for a compile.
  beforeAll(async () => {
    await Promise.all(PAGES.map((page) => page.component.preload?.()));
  }, 60_000);

  // The day view's heading names the day it shows ("Today" on today), not the page.
  const headingOf = (path: string, title: string | undefined) =>
    path === '/day' ? 'Today' : title;
  it.each(
    PAGES.filter((page) => page.sidebar || page.palette).map((page) => [page.path, page.title]),
  )('routes %s to its page, titled %s', async (path, title) => {
    expect(title).toBeTruthy();
    signedIn();
    renderAt(path, <BrowserRoutes />);
    expect(
      await screen.findByRole('heading', { level: 1, name: headingOf(path, title) }),
    ).toBeInTheDocument();
    expect(location()).toBe(path);
  });
});

describe('navigation shell', () => {
  it('stays mounted while the pages change, keeping focus and its requests', async () => {
    const user = userEvent.setup();
    const { calls } = signedIn();
    renderAt('/day', <BrowserRoutes />);
    expect(await screen.findByRole('heading', { level: 1, name: 'Today' })).toBeInTheDocument();
    const sidebar = screen.getByRole('complementary', { name: 'Sidebar' });
    const nav = within(sidebar).getByRole('navigation', { name: 'Main' });
    for (const name of ['Week', 'Projects']) {
      await user.click(within(nav).getByRole('link', { name }));
      expect(await screen.findByRole('heading', { level: 1, name })).toBeInTheDocument();
      expect(screen.getByRole('complementary', { name: 'Sidebar' })).toBe(sidebar);
      expect(within(nav).getByRole('link', { name })).toHaveFocus();
    }
    expect(calls.filter((c) => c.url.includes('/smartsheet/my-work-report/config'))).toHaveLength(
      1,
    );
    expect(screen.getAllByRole('main')).toHaveLength(1);
  });

  it.each([
    ['/estimates/e1/proposal', 'Proposal', false],
    ['/settings', 'Org settings', true],
  ])('renders %s (%s) with the sidebar: %s', async (path, title, withSidebar) => {
    signedIn();
    renderAt(path, <BrowserRoutes />);
    expect(await screen.findByRole('heading', { level: 1, name: title })).toBeInTheDocument();
    expect(screen.queryAllByRole('complementary', { name: 'Sidebar' })).toHaveLength(
      withSidebar ? 1 : 0,
    );
  });
});

describe('desktop routes', () => {
  it('lands anywhere else on the companion, which needs a session', async () => {
    installBridge();
    mockService({
      'GET /auth/availability': { selfServeSignupEnabled: true, smartsheetRegions: ['us'] },
    });
    renderAt('/day', <DesktopRoutes />);
    await waitFor(() => expect(location()).toBe('/login?from=%2Ftrack'));
    expect(
      await screen.findByRole('heading', { name: 'Sign in to track your time' }),
    ).toBeInTheDocument();
  });
});
