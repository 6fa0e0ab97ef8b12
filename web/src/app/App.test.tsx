import { screen, render, waitFor } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { featureSettings, mockService, storeSession } from '../test/fetch';
import { App } from './App';

const onboarded = { name: 'Demo Studio', onboardingCompletedAt: '2026-01-01T00:00:00Z' };

function service() {
  return mockService({
    'GET /auth/availability': { selfServeSignupEnabled: false, smartsheetRegions: ['us'] },
    'GET /orgs/me/features': featureSettings(),
    'GET /orgs/me': onboarded,
    'GET /auth/me': { isPlatformAdmin: false },
    'GET /smartsheet/my-work-report/config': null,
    'GET /clients/summary': [],
  });
}

function startAt(path: string) {
  window.history.replaceState(null, '', path);
  return render(<App />);
}

describe('the page remembered across a browser sign-in', () => {
  // The first import of a page module is compiled on the spot; do that before the clock runs.
  beforeAll(async () => {
    await Promise.all([
      import('../features/auth/components/SignInPage'),
      import('../features/week/components/WeekPage'),
      import('../features/projects/components/ProjectsPage'),
      import('./shell/Layout'),
    ]);
  }, 60_000);

  it('is taken by the start that comes back signed in', async () => {
    service();
    storeSession();
    sessionStorage.setItem('hl_login_return', '/week?x=1');
    startAt('/day');
    expect(await screen.findByRole('heading', { level: 1, name: 'Week' })).toBeInTheDocument();
    expect(`${window.location.pathname}${window.location.search}`).toBe('/week?x=1');
    expect(sessionStorage.getItem('hl_login_return')).toBeNull();
  });

  it('is dropped by a start without a session, so a later start stays where it is', async () => {
    service();
    sessionStorage.setItem('hl_login_return', '/week');
    const failed = startAt('/login?error=smartsheet');
    expect(await screen.findByRole('alert')).toHaveTextContent('Smartsheet sign-in failed.');
    expect(sessionStorage.getItem('hl_login_return')).toBeNull();
    failed.unmount();

    storeSession();
    startAt('/projects');
    expect(await screen.findByRole('heading', { level: 1, name: 'Projects' })).toBeInTheDocument();
    await waitFor(() => expect(window.location.pathname).toBe('/projects'));
  });
});
