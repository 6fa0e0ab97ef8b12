import { Suspense, useEffect, type ReactNode } from 'react';
import { matchPath, Navigate, Outlet, Route, Routes, useLocation, useParams } from 'react-router';
import { FeatureSettingsProvider } from '../lib/session/FeatureSettings';
import { FeatureGuard, GuardedArea, SessionGuard } from './guards';
import { lazyPage } from './lazyPage';
import { hasOwnFrame } from './navigation';
import { OfflineBanner } from '../features/shell/components/OfflineBanner';

// The navigation shell is rendered once around the routed pages, so it stays
// mounted (with its focus and its requests) while the pages change.
const ShellLayout = lazyPage<'Layout', { children: ReactNode }>(
  () => import('../features/shell/components/Layout'),
  'Layout',
);

const SignInPage = lazyPage(() => import('../features/auth/components/SignInPage'), 'SignInPage');
const CustomerAuthorisationPage = lazyPage(
  () => import('../features/customer/components/CustomerAuthorisationPage'),
  'CustomerAuthorisationPage',
);
const OnboardingPage = lazyPage(
  () => import('../features/onboarding/components/OnboardingPage'),
  'OnboardingPage',
);
const DayPage = lazyPage(() => import('../features/day/components/DayPage'), 'DayPage');
const WeekPage = lazyPage(() => import('../features/week/components/WeekPage'), 'WeekPage');
const MyWorkPage = lazyPage(() => import('../features/mywork/components/MyWorkPage'), 'MyWorkPage');
const ProjectsPage = lazyPage(
  () => import('../features/projects/components/ProjectsPage'),
  'ProjectsPage',
);
const ProjectDashboardPage = lazyPage(
  () => import('../features/projects/components/ProjectDashboardPage'),
  'ProjectDashboardPage',
);
const MembersPage = lazyPage(
  () => import('../features/people/components/MembersPage'),
  'MembersPage',
);
const ReportsPage = lazyPage(
  () => import('../features/reports/components/ReportsPage'),
  'ReportsPage',
);
const InvoicesPage = lazyPage(
  () => import('../features/invoices/components/InvoicesPage'),
  'InvoicesPage',
);
const EstimatesPage = lazyPage(
  () => import('../features/estimates/components/EstimatesPage'),
  'EstimatesPage',
);
const ProposalPrintPage = lazyPage(
  () => import('../features/estimates/components/ProposalPrintPage'),
  'ProposalPrintPage',
);
const FinancePage = lazyPage(
  () => import('../features/finance/components/FinancePage'),
  'FinancePage',
);
const ExpensesPage = lazyPage(
  () => import('../features/expenses/components/ExpensesPage'),
  'ExpensesPage',
);
const ApprovalsPage = lazyPage(
  () => import('../features/approvals/components/ApprovalsPage'),
  'ApprovalsPage',
);
const ClientsPage = lazyPage(
  () => import('../features/clients/components/ClientsPage'),
  'ClientsPage',
);
const ClientDetailPage = lazyPage(
  () => import('../features/clients/components/ClientDetailPage'),
  'ClientDetailPage',
);
const TrackPage = lazyPage(() => import('../features/track/components/TrackPage'), 'TrackPage');
const TrackCompactPage = lazyPage(
  () => import('../features/track/components/TrackCompactPage'),
  'TrackCompactPage',
);
const OrgSettingsPage = lazyPage(
  () => import('../features/settings/components/OrgSettingsPage'),
  'OrgSettingsPage',
);
const MySettingsPage = lazyPage(
  () => import('../features/settings/components/MySettingsPage'),
  'MySettingsPage',
);
const TasksPage = lazyPage(
  () => import('../features/activities/components/TasksPage'),
  'TasksPage',
);
const PhasesPage = lazyPage(() => import('../features/phases/components/PhasesPage'), 'PhasesPage');
const ProjectTemplatesPage = lazyPage(
  () => import('../features/projects/components/ProjectTemplatesPage'),
  'ProjectTemplatesPage',
);
const MigrationPage = lazyPage(
  () => import('../features/migration/components/MigrationPage'),
  'MigrationPage',
);
const SmartsheetPage = lazyPage(
  () => import('../features/smartsheet/components/SmartsheetPage'),
  'SmartsheetPage',
);
const PlatformAdminPage = lazyPage(
  () => import('../features/platform/components/PlatformAdminPage'),
  'PlatformAdminPage',
);

// Guarded pages wait for the feature switches; their modules load meanwhile.
const PRELOAD: ReadonlyArray<[string, { preload: () => Promise<unknown> }]> = [
  ['/day', DayPage],
  ['/week', WeekPage],
  ['/my-work', MyWorkPage],
  ['/projects', ProjectsPage],
  ['/projects/:id', ProjectDashboardPage],
  ['/people', MembersPage],
  ['/reports', ReportsPage],
  ['/invoices', InvoicesPage],
  ['/estimates', EstimatesPage],
  ['/estimates/:id/proposal', ProposalPrintPage],
  ['/settings/finance', FinancePage],
  ['/expenses', ExpensesPage],
  ['/approvals', ApprovalsPage],
  ['/clients', ClientsPage],
  ['/clients/:id', ClientDetailPage],
  ['/track', TrackPage],
  ['/settings', OrgSettingsPage],
  ['/my-settings', MySettingsPage],
  ['/settings/activities', TasksPage],
  ['/settings/phases', PhasesPage],
  ['/settings/project-templates', ProjectTemplatesPage],
  ['/settings/migration', MigrationPage],
  ['/settings/smartsheet', SmartsheetPage],
  ['/platform-admin', PlatformAdminPage],
];

function usePreloadPage(framed: boolean) {
  const { pathname } = useLocation();
  useEffect(() => {
    const found = PRELOAD.find(([pattern]) => matchPath(pattern, pathname));
    // A failure here is reported again, and handled, when the page itself loads.
    found?.[1].preload().catch(() => undefined);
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

function Gated({ feature, children }: { feature: string; children: ReactNode }) {
  return <FeatureGuard feature={feature}>{children}</FeatureGuard>;
}

function ProjectEditRedirect() {
  const { id = '' } = useParams();
  return <Navigate to={`/projects/${encodeURIComponent(id)}`} replace />;
}

/** Old addresses keep working; the query string comes along. */
function MovedTo({ path }: { path: string }) {
  const { search } = useLocation();
  return <Navigate to={`${path}${search}`} replace />;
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

export function BrowserRoutes() {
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
        path="/customer-authorisations/:token"
        element={
          <Loaded>
            <CustomerAuthorisationPage />
          </Loaded>
        }
      />
      <Route
        path="/onboarding"
        element={
          <GuardedArea onboarding={false}>
            <Gated feature="setup_guide">
              <Loaded>
                <OnboardingPage />
              </Loaded>
            </Gated>
          </GuardedArea>
        }
      />
      <Route element={<LayoutGroup />}>
        <Route path="/day" element={<DayPage />} />
        <Route path="/week" element={<WeekPage />} />
        <Route
          path="/my-work"
          element={
            <Gated feature="my_work_items">
              <MyWorkPage />
            </Gated>
          }
        />
        <Route path="/projects" element={<ProjectsPage />} />
        <Route path="/projects/:id" element={<ProjectDashboardPage />} />
        <Route path="/projects/:id/edit" element={<ProjectEditRedirect />} />
        <Route path="/people" element={<MembersPage />} />
        <Route
          path="/reports"
          element={
            <Gated feature="reporting">
              <ReportsPage />
            </Gated>
          }
        />
        <Route
          path="/invoices"
          element={
            <Gated feature="invoices">
              <InvoicesPage />
            </Gated>
          }
        />
        <Route
          path="/estimates"
          element={
            <Gated feature="estimates">
              <EstimatesPage />
            </Gated>
          }
        />
        <Route
          path="/estimates/:id/proposal"
          element={
            <Gated feature="estimates">
              <ProposalPrintPage />
            </Gated>
          }
        />
        <Route
          path="/settings/finance"
          element={
            <Gated feature="finance">
              <FinancePage />
            </Gated>
          }
        />
        <Route
          path="/expenses"
          element={
            <Gated feature="expenses">
              <ExpensesPage />
            </Gated>
          }
        />
        <Route
          path="/approvals"
          element={
            <Gated feature="approvals">
              <ApprovalsPage />
            </Gated>
          }
        />
        <Route
          path="/clients"
          element={
            <Gated feature="clients">
              <ClientsPage />
            </Gated>
          }
        />
        <Route
          path="/clients/:id"
          element={
            <Gated feature="clients">
              <ClientDetailPage />
            </Gated>
          }
        />
        <Route path="/track" element={<TrackPage />} />
        <Route path="/settings" element={<OrgSettingsPage />} />
        <Route path="/my-settings" element={<MySettingsPage />} />
        <Route path="/settings/activities" element={<TasksPage />} />
        <Route
          path="/settings/phases"
          element={
            <Gated feature="project_phases">
              <PhasesPage />
            </Gated>
          }
        />
        <Route path="/settings/project-templates" element={<ProjectTemplatesPage />} />
        <Route
          path="/settings/migration"
          element={
            <Gated feature="time_import">
              <MigrationPage />
            </Gated>
          }
        />
        <Route
          path="/settings/smartsheet"
          element={
            <Gated feature="smartsheet">
              <SmartsheetPage />
            </Gated>
          }
        />
        <Route path="/platform-admin" element={<PlatformAdminPage />} />
      </Route>
      <Route path="/members" element={<MovedTo path="/people" />} />
      <Route path="/smartsheet" element={<MovedTo path="/settings/smartsheet" />} />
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
