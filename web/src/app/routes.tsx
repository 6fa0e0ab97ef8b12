import {
  createElement,
  lazy,
  Suspense,
  useEffect,
  type ComponentType,
  type ReactNode,
} from 'react';
import { matchPath, Navigate, Outlet, Route, Routes, useLocation, useParams } from 'react-router';
import { FeatureSettingsProvider } from '../lib/session/FeatureSettings';
import { FeatureGuard, GuardedArea, SessionGuard } from './guards';

/**
 * Each page is its own module, fetched on first visit. Once a module is in
 * (for example preloaded while the guards were deciding) the page renders
 * directly, so no loading state flashes and no reveal is held back.
 */
function page<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K) {
  let loaded: ComponentType | null = null;
  let pending: Promise<{ default: ComponentType }> | null = null;
  const preload = () => {
    pending ??= load().then(
      (module) => {
        loaded = module[name];
        return { default: loaded };
      },
      (error: unknown) => {
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const Lazy = lazy(preload);
  function Page() {
    return loaded ? createElement(loaded) : <Lazy />;
  }
  return Object.assign(Page, { preload });
}

const SignInPage = page(() => import('../features/auth/components/SignInPage'), 'SignInPage');
const CustomerAuthorisationPage = page(
  () => import('../features/customer/components/CustomerAuthorisationPage'),
  'CustomerAuthorisationPage',
);
const OnboardingPage = page(
  () => import('../features/onboarding/components/OnboardingPage'),
  'OnboardingPage',
);
const DayPage = page(() => import('../features/day/components/DayPage'), 'DayPage');
const WeekPage = page(() => import('../features/week/components/WeekPage'), 'WeekPage');
const MyWorkPage = page(() => import('../features/mywork/components/MyWorkPage'), 'MyWorkPage');
const ProjectsPage = page(
  () => import('../features/projects/components/ProjectsPage'),
  'ProjectsPage',
);
const ProjectDashboardPage = page(
  () => import('../features/projects/components/ProjectDashboardPage'),
  'ProjectDashboardPage',
);
const MembersPage = page(() => import('../features/people/components/MembersPage'), 'MembersPage');
const ReportsPage = page(() => import('../features/reports/components/ReportsPage'), 'ReportsPage');
const InvoicesPage = page(
  () => import('../features/invoices/components/InvoicesPage'),
  'InvoicesPage',
);
const EstimatesPage = page(
  () => import('../features/estimates/components/EstimatesPage'),
  'EstimatesPage',
);
const ProposalPrintPage = page(
  () => import('../features/estimates/components/ProposalPrintPage'),
  'ProposalPrintPage',
);
const FinancePage = page(() => import('../features/finance/components/FinancePage'), 'FinancePage');
const ExpensesPage = page(
  () => import('../features/expenses/components/ExpensesPage'),
  'ExpensesPage',
);
const ApprovalsPage = page(
  () => import('../features/approvals/components/ApprovalsPage'),
  'ApprovalsPage',
);
const ClientsPage = page(() => import('../features/clients/components/ClientsPage'), 'ClientsPage');
const ClientDetailPage = page(
  () => import('../features/clients/components/ClientDetailPage'),
  'ClientDetailPage',
);
const TrackPage = page(() => import('../features/track/components/TrackPage'), 'TrackPage');
const TrackCompactPage = page(
  () => import('../features/track/components/TrackCompactPage'),
  'TrackCompactPage',
);
const OrgSettingsPage = page(
  () => import('../features/settings/components/OrgSettingsPage'),
  'OrgSettingsPage',
);
const MySettingsPage = page(
  () => import('../features/settings/components/MySettingsPage'),
  'MySettingsPage',
);
const TasksPage = page(() => import('../features/activities/components/TasksPage'), 'TasksPage');
const PhasesPage = page(() => import('../features/phases/components/PhasesPage'), 'PhasesPage');
const ProjectTemplatesPage = page(
  () => import('../features/projects/components/ProjectTemplatesPage'),
  'ProjectTemplatesPage',
);
const MigrationPage = page(
  () => import('../features/migration/components/MigrationPage'),
  'MigrationPage',
);
const SmartsheetPage = page(
  () => import('../features/smartsheet/components/SmartsheetPage'),
  'SmartsheetPage',
);
const PlatformAdminPage = page(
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

function usePreloadPage() {
  const { pathname } = useLocation();
  useEffect(() => {
    const found = PRELOAD.find(([pattern]) => matchPath(pattern, pathname));
    // A failure here is reported again, and handled, when the page itself loads.
    found?.[1].preload().catch(() => undefined);
  }, [pathname]);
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
  usePreloadPage();
  return (
    <GuardedArea onboarding>
      <Loaded>
        <Outlet />
      </Loaded>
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
