import { Suspense, useEffect, type ReactNode } from 'react';
import { Navigate, Outlet, Route, Routes, useLocation } from 'react-router';
import { FeatureSettingsProvider } from '../lib/session/FeatureSettings';
import { FeatureGuard, GuardedArea, SessionGuard } from './guards';
import { lazyPage } from './lazyPage';
import {
  hasOwnFrame,
  PAGES,
  preloadablePage,
  SignInPage,
  type PageArea,
  type PageEntry,
} from './pages';
import { OfflineBanner } from '../components/OfflineBanner';

// The navigation shell is rendered once around the routed pages, so it stays
// mounted (with its focus and its requests) while the pages change.
const ShellLayout = lazyPage<'Layout', { children: ReactNode }>(
  () => import('./shell/Layout'),
  'Layout',
);

const TrackCompactPage = lazyPage(
  () => import('../features/track/components/TrackCompactPage'),
  'TrackCompactPage',
);

function usePreloadPage(framed: boolean) {
  const { pathname } = useLocation();
  useEffect(() => {
    // A failure here is reported again, and handled, when the page itself loads.
    preloadablePage(pathname)?.().catch(() => undefined);
    if (framed) ShellLayout.preload().catch(() => undefined);
  }, [pathname, framed]);
}

export function RouteLoading() {
  return (
    <div role="status" className="route-status">
      Loading…
    </div>
  );
}

function Loaded({ children }: { children: ReactNode }) {
  return <Suspense fallback={<RouteLoading />}>{children}</Suspense>;
}

function Gated({ feature, children }: { feature: string | undefined; children: ReactNode }) {
  return feature ? <FeatureGuard feature={feature}>{children}</FeatureGuard> : <>{children}</>;
}

function LayoutGroup() {
  const { pathname, search } = useLocation();
  const framed = !hasOwnFrame(pathname, search);
  usePreloadPage(framed);
  const pageArea = (
    <Loaded>
      <Outlet />
    </Loaded>
  );
  return (
    <GuardedArea onboarding>
      {framed ? (
        <Loaded>
          <ShellLayout>{pageArea}</ShellLayout>
        </Loaded>
      ) : (
        <>
          <OfflineBanner />
          {pageArea}
        </>
      )}
    </GuardedArea>
  );
}

/** The element a registry entry routes to, behind the guards its area asks for. */
function routeElement(page: PageEntry): ReactNode {
  const Page = page.component;
  switch (page.area) {
    case 'public':
      return (
        <Loaded>
          <Page />
        </Loaded>
      );
    case 'setup':
      return (
        <GuardedArea onboarding={false}>
          <Gated feature={page.feature}>
            <Loaded>
              <Page />
            </Loaded>
          </Gated>
        </GuardedArea>
      );
    case 'app':
      return (
        <Gated feature={page.feature}>
          <Page />
        </Gated>
      );
    case 'moved':
      return <Page />;
  }
}

function routesOf(area: PageArea) {
  return PAGES.filter((page) => page.area === area).map((page) => (
    <Route key={page.path} path={page.path} element={routeElement(page)} />
  ));
}

export function BrowserRoutes() {
  return (
    <Routes>
      {routesOf('public')}
      {routesOf('setup')}
      <Route element={<LayoutGroup />}>{routesOf('app')}</Route>
      {routesOf('moved')}
      <Route path="*" element={<Navigate to="/day" replace />} />
    </Routes>
  );
}

export function DesktopRoutes() {
  return (
    <Routes>
      <Route
        path="/login"
        element={
          <Loaded>
            <SignInPage />
          </Loaded>
        }
      />
      <Route
        path="/track"
        element={
          <SessionGuard>
            <FeatureSettingsProvider>
              <OfflineBanner />
              <Loaded>
                <TrackCompactPage />
              </Loaded>
            </FeatureSettingsProvider>
          </SessionGuard>
        }
      />
      <Route path="*" element={<Navigate to="/track" replace />} />
    </Routes>
  );
}
