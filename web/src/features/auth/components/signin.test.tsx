import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { installEmittingBridge } from '../../../test/bridge';
import { json, mockService, SESSION_ORG, SESSION_USER } from '../../../test/fetch';
import { renderAt } from '../../../test/render';
import { SignInPage } from './SignInPage';

const open = { selfServeSignupEnabled: true, smartsheetRegions: ['us'] };

describe('browser sign-in page', () => {
  it.each([
    ['webmail', /Only company email addresses can be used with Quillet Time/],
    ['smartsheet', /^Smartsheet sign-in failed\. Please try again\.$/],
  ])('shows the message for error=%s', async (code, message) => {
    mockService({ 'GET /auth/availability': open });
    renderAt(`/login?error=${code}`, <SignInPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
  });

  it('never renders markup from the address', async () => {
    mockService({ 'GET /auth/availability': open });
    renderAt(
      '/login?error=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E&code=%3Cb%3Ehi%3C%2Fb%3E',
      <SignInPage />,
    );
    await screen.findByRole('button', { name: 'Sign in with Smartsheet' });
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(document.querySelector('img, b')).toBeNull();
  });

  it('keeps the button disabled until availability allows the US region', async () => {
    mockService({
      'GET /auth/availability': { selfServeSignupEnabled: false, smartsheetRegions: ['eu'] },
    });
    renderAt('/login', <SignInPage />);
    expect(
      await screen.findByText(/Smartsheet US sign-in is currently unavailable/),
    ).toBeInTheDocument();
    expect(
      screen.getByText(
        "Quillet Time isn't publicly available yet. Sign-in is limited to existing accounts.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Sign in with Smartsheet' })).toBeDisabled();
  });

  it('treats a failed availability request as unavailable', async () => {
    mockService({ 'GET /auth/availability': () => new Response('<html>', { status: 502 }) });
    renderAt('/login', <SignInPage />);
    expect(
      await screen.findByText(/Smartsheet US sign-in is currently unavailable/),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Sign in with Smartsheet' })).toBeDisabled();
  });

  it('remembers a same-site return path and starts the browser flow', async () => {
    const user = userEvent.setup();
    mockService({ 'GET /auth/availability': open });
    const assign = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, assign } as Location);
    renderAt('/login?from=%2F%2Fevil.example', <SignInPage />);
    await user.click(await screen.findByRole('button', { name: 'Sign in with Smartsheet' }));
    expect(assign).toHaveBeenCalledWith('/api/auth/smartsheet/start?region=us');
    expect(sessionStorage.getItem('hl_login_return')).toBe('/day');
  });
});

describe('desktop sign-in page', () => {
  it('waits for the browser, exchanges the code and opens the companion', async () => {
    const user = userEvent.setup();
    const { bridge, emit } = installEmittingBridge();
    mockService({
      'GET /auth/availability': { selfServeSignupEnabled: false, smartsheetRegions: ['us'] },
      'POST /auth/native/exchange': {
        access_token: 'a',
        refresh_token: 'r',
        user: SESSION_USER,
        org: SESSION_ORG,
      },
    });
    renderAt('/login', <SignInPage />);
    expect(
      await screen.findByText('Sign-in is limited to existing organisation accounts.'),
    ).toBeInTheDocument();
    const button = screen.getByRole('button', { name: 'Sign in with Smartsheet' });
    await waitFor(() => expect(button).toHaveFocus());
    await user.click(button);
    expect(
      await screen.findByText('Finish signing in in your browser, then return to Quillet Time.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Signing in…' })).toBeDisabled();
    await waitFor(() =>
      expect(vi.mocked(bridge.invoke).mock.calls.some(([c]) => c === 'opener:open_url')).toBe(true),
    );
    act(() => emit('native-auth-callback', { code: 'c1' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/track'));
    expect(localStorage.getItem('hl_at')).toBe('a');
  });

  it('cancels a waiting sign-in and forgets the pending record', async () => {
    const user = userEvent.setup();
    installEmittingBridge();
    mockService({ 'GET /auth/availability': open });
    renderAt('/login', <SignInPage />);
    await user.click(await screen.findByRole('button', { name: 'Sign in with Smartsheet' }));
    await waitFor(() => expect(localStorage.getItem('hl_native_login_pending')).not.toBeNull());
    await user.click(screen.getByRole('button', { name: 'Cancel sign-in' }));
    expect(screen.queryByText(/Finish signing in/)).not.toBeInTheDocument();
    expect(localStorage.getItem('hl_native_login_pending')).toBeNull();
  });

  it.each([
    ['a callback error', { error: 'webmail' }, /Only company email addresses/],
    ['a failed exchange', { code: 'c1' }, /^Code already used$/],
  ])(
    'resumes a pending sign-in after a reload and leaves the waiting state on %s',
    async (_name, payload, message) => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      try {
        localStorage.setItem(
          'hl_native_login_pending',
          JSON.stringify({
            base: 'https://svc.test/api',
            verifier: 'v',
            createdAt: Date.now() - 60_000,
          }),
        );
        const { emit, listeners } = installEmittingBridge();
        mockService({
          'GET /auth/availability': open,
          'POST /auth/native/exchange': () => json({ error: 'Code already used' }, 400),
        });
        renderAt('/login', <SignInPage />);
        expect(await screen.findByText(/Finish signing in in your browser/)).toBeInTheDocument();
        expect(screen.getByRole('button', { name: 'Signing in…' })).toBeDisabled();
        await waitFor(() => expect(listeners('native-auth-callback')).toBe(1));
        act(() => emit('native-auth-callback', payload));
        expect(await screen.findByRole('alert')).toHaveTextContent(message);
        expect(localStorage.getItem('hl_native_login_pending')).toBeNull();
        expect(screen.queryByText(/Finish signing in/)).not.toBeInTheDocument();
        expect(screen.getByRole('button', { name: 'Sign in with Smartsheet' })).toBeEnabled();
        expect(listeners('native-auth-callback')).toBe(0);
        // The resumed attempt's time limit no longer applies: the real message stays.
        act(() => vi.advanceTimersByTime(120_000));
        expect(screen.getByRole('alert')).toHaveTextContent(message);
      } finally {
        vi.useRealTimers();
      }
    },
  );

  it('ignores a pending record that is too old', async () => {
    localStorage.setItem(
      'hl_native_login_pending',
      JSON.stringify({ base: 'b', verifier: 'v', createdAt: Date.now() - 11 * 60_000 }),
    );
    installEmittingBridge();
    mockService({ 'GET /auth/availability': open });
    renderAt('/login', <SignInPage />);
    await screen.findByRole('button', { name: 'Sign in with Smartsheet' });
    expect(screen.queryByText(/Finish signing in/)).not.toBeInTheDocument();
    expect(localStorage.getItem('hl_native_login_pending')).toBeNull();
  });
});
