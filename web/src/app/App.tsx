import { useEffect } from 'react';
import type { QueryClient } from '@tanstack/react-query';
import { BrowserRouter, HashRouter, useLocation, useNavigate } from 'react-router';
import { setSignedOutRedirect } from '../lib/api/client';
import { queryClient } from '../lib/api/queryClient';
import { ServiceDataProvider } from '../lib/api/ServiceDataProvider';
import { isInDesktopShell, signalFrontendReady } from '../lib/native/bridge';
import { hasSession } from '../lib/session/store';
import { takeReturnPath } from '../features/auth/returnPath';
import { documentTitle } from '../lib/navigation';
import { markBoot } from './boot';
import { routeTitle } from './pages';
import { BrowserRoutes, DesktopRoutes } from './routes';

let readySent = false;

/** Sent once per page load; the shell's watchdog waits for exactly this. */
function useFrontendReady() {
  useEffect(() => {
    if (readySent) return;
    readySent = true;
    markBoot('mounted');
    signalFrontendReady();
  }, []);
}

function RouteTitles() {
  const { pathname } = useLocation();
  useEffect(() => {
    document.title = documentTitle(routeTitle(pathname));
  }, [pathname]);
  return null;
}

function SessionNavigation() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  useEffect(() => {
    setSignedOutRedirect(() => navigate('/login', { replace: true }));
    return () => setSignedOutRedirect(null);
  }, [navigate]);
  // A browser sign-in always lands on the day view; go on to the page the user asked for.
  // The remembered page is taken at every start, used or not, so that a start without
  // a session (a failed or slow sign-in) cannot send a later reload to an old page.
  useEffect(() => {
    const target = takeReturnPath();
    if (target && hasSession() && target !== pathname) navigate(target, { replace: true });
    // Only on start-up: later navigations must not be redirected.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return null;
}

/** Tests hand in a fresh cache; the page uses the one boot has already filled. */
export function App({ client = queryClient }: { client?: QueryClient }) {
  useFrontendReady();
  if (isInDesktopShell()) {
    return (
      <ServiceDataProvider client={client}>
        <HashRouter>
          <SessionNavigation />
          <DesktopRoutes />
        </HashRouter>
      </ServiceDataProvider>
    );
  }
  return (
    <ServiceDataProvider client={client}>
      <BrowserRouter>
        <RouteTitles />
        <SessionNavigation />
        <BrowserRoutes />
      </BrowserRouter>
    </ServiceDataProvider>
  );
}
