import { screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installBridge } from '../test/bridge';
import { featureSettings, json, mockService, storeSession } from '../test/fetch';
import { renderAt } from '../test/render';
import { BrowserRoutes, DesktopRoutes } from './routes';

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
    expect(await screen.findByRole('heading', { level: 1, name: 'Day' })).toBeInTheDocument();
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
