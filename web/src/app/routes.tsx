import { Suspense, useEffect, type ReactNode } from 'react';
import { Navigate, Outlet, Route, Routes, useLocation } from 'react-router';
import { FeatureSettingsProvider } from '../lib/session/FeatureSettings';
import { FeatureGuard, GuardedArea, SessionGuard } from './guards';
import { LoadedFirst, lazyPage, type PageModule } from './lazyPage';
import {
  hasOwnFrame,
  pageAt,
  pageModule,
  pageModuleAt,
  PAGES,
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

/**
 * The modules the first screen at this address renders. Boot asks for them before
 * anything else, and the first render of their route waits for them in `LoadedFirst`.
 */
export function firstScreenModules(
  pathname: string,
  search: string,
  desktop: boolean,
): PageModule[] {
  if (desktop) return [pathname === '/login' ? SignInPage : TrackCompactPage];
  const page = pageModuleAt(pathname);
  const modules = page ? [page] : [];
  const inShell =
    pageAt(pathname, PAGES, { caseSensitive: false })?.area === 'app' &&
    !hasOwnFrame(pathname, search);
  if (inShell) modules.push(ShellLayout);
  return modules;
}

function useFirstScreenModules(): PageModule[] {
  const { pathname, search } = useLocation();
  const modules = firstScreenModules(pathname, search, false);
  useEffect(() => {
    // A failure here is reported again, and handled, when the page itself loads.
    for (const module of firstScreenModules(pathname, search, false))
      module.preload().catch(() => undefined);
  }, [pathname, search]);
  return modules;
}

export function RouteLoading() {
  return (
    <div role="status" className="route-status">
      Loading…
    </div>
  );
}

/** A route's page: the loading state while its module loads, the first time without suspending. */
function Loaded({
  modules = [],
  children,
}: {
  modules?: readonly PageModule[];
  children: ReactNode;
}) {
  return (
    <Suspense fallback={<RouteLoading />}>
      <LoadedFirst modules={modules} fallback={<RouteLoading />}>
        {children}
      </LoadedFirst>
    </Suspense>
  );
}

function modulesOf(page: PageEntry): PageModule[] {
  const module = pageModule(page);
  return module ? [module] : [];
}

function Gated({ feature, children }: { feature: string | undefined; children: ReactNode }) {
  return feature ? <FeatureGuard feature={feature}>{children}</FeatureGuard> : <>{children}</>;
}

function LayoutGroup() {
  const { pathname, search } = useLocation();
  const framed = !hasOwnFrame(pathname, search);
  const modules = useFirstScreenModules();
  // The shell and the first page appear together, once both modules are in; later
  // pages load inside the shell, which stays.
  return (
    <GuardedArea onboarding>
      {framed ? (
        <Loaded modules={modules}>
          <ShellLayout>
            <Loaded>
              <Outlet />
            </Loaded>
          </ShellLayout>
        </Loaded>
      ) : (
        <>
          <OfflineBanner />
          <Loaded modules={modules}>
            <Outlet />
          </Loaded>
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
        <Loaded modules={modulesOf(page)}>
          <Page />
        </Loaded>
      );
    case 'setup':
      return (
        <GuardedArea onboarding={false}>
          <Gated feature={page.feature}>
            <Loaded modules={modulesOf(page)}>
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
          <Loaded modules={[SignInPage]}>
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
              <Loaded modules={[TrackCompactPage]}>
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
