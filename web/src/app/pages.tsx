import type { ComponentType } from 'react';
import { matchPath, Navigate, useLocation, useParams } from 'react-router';
import {
  BarChart3,
  Briefcase,
  CalendarDays,
  CalendarRange,
  ClipboardCheck,
  Compass,
  FileText,
  FolderKanban,
  ListTodo,
  Receipt,
  Settings,
  Shield,
  User,
  Users,
  Wallet,
  type LucideIcon,
} from 'lucide-react';
import { isAdminOrManager, type Role } from '../lib/session/types';
import { lazyPage, type PageModule } from './lazyPage';

/**
 * Where a page lives. `public` pages need no session. `setup` pages sit behind the
 * session and their feature switch but outside the navigation shell and the onboarding
 * check. `app` pages render in the navigation shell behind every guard, and their
 * modules load while the guards decide. `moved` addresses forward old links.
 */
export type PageArea = 'public' | 'setup' | 'app' | 'moved';

/** Who is offered a page in the sidebar and the palette; the route itself is open to anyone signed in. */
export type Audience = 'everyone' | 'staff' | 'admin' | 'platform-admin';

export type SidebarGroup = 'Time' | 'Admin' | 'Insights' | 'You' | 'Platform';
const SIDEBAR_GROUPS: readonly SidebarGroup[] = ['Time', 'Admin', 'Insights', 'You', 'Platform'];

type RoutedComponent = ComponentType & {
  preload?: () => Promise<unknown>;
  isLoaded?: () => boolean;
};

export interface PageEntry {
  /** The route pattern. */
  path: string;
  area: PageArea;
  component: RoutedComponent;
  /** The document title; pages without one show the application's name. */
  title?: string;
  /** The feature switch that guards the route and hides its sidebar and palette entries. */
  feature?: string;
  audience?: Audience;
  /** Says, from the query string, when the page brings its own frame instead of the shell. */
  ownFrame?: (search: string) => boolean;
  /** Sidebar entries appear in registry order within their group. */
  sidebar?: {
    group: SidebarGroup;
    icon: LucideIcon;
    /** Defaults to the title. */
    label?: string;
    /** Active only on the exact path, not on the pages below it. */
    end?: boolean;
    /** Shown only to people who have a My Work report configured. */
    needsMyWorkReport?: boolean;
  };
  /** Palette entries are listed by rank, which differs from the sidebar's order. */
  palette?: { label: string; rank: number };
}

function ProjectEditRedirect() {
  const { id = '' } = useParams();
  return <Navigate to={`/projects/${encodeURIComponent(id)}`} replace />;
}

/** Old addresses keep working; the query string comes along. */
function movedTo(path: string): ComponentType {
  return function MovedTo() {
    const { search } = useLocation();
    return <Navigate to={`${path}${search}`} replace />;
  };
}

function isCompact(search: string): boolean {
  const compact = new URLSearchParams(search).get('compact');
  return compact === '1' || compact === 'true';
}

export const SignInPage = lazyPage(
  () => import('../features/auth/components/SignInPage'),
  'SignInPage',
);

/** Every page of the browser application; a new page is one entry here. */
export const PAGES: readonly PageEntry[] = [
  { path: '/login', area: 'public', title: 'Sign in', component: SignInPage },
  {
    path: '/customer-authorisations/:token',
    area: 'public',
    component: lazyPage(
      () => import('../features/customer/components/CustomerAuthorisationPage'),
      'CustomerAuthorisationPage',
    ),
  },
  {
    path: '/day',
    area: 'app',
    title: 'Day',
    component: lazyPage(() => import('../features/day/components/DayPage'), 'DayPage'),
    sidebar: { group: 'Time', icon: CalendarDays, end: true },
    palette: { label: 'Day', rank: 1 },
  },
  {
    path: '/week',
    area: 'app',
    title: 'Week',
    component: lazyPage(() => import('../features/week/components/WeekPage'), 'WeekPage'),
    sidebar: { group: 'Time', icon: CalendarRange },
    palette: { label: 'Week', rank: 2 },
  },
  {
    path: '/my-work',
    area: 'app',
    title: 'My Work',
    feature: 'my_work_items',
    component: lazyPage(() => import('../features/mywork/components/MyWorkPage'), 'MyWorkPage'),
    sidebar: { group: 'Time', icon: ListTodo, needsMyWorkReport: true },
  },
  {
    path: '/expenses',
    area: 'app',
    title: 'Expenses',
    feature: 'expenses',
    component: lazyPage(
      () => import('../features/expenses/components/ExpensesPage'),
      'ExpensesPage',
    ),
    sidebar: { group: 'Time', icon: Wallet },
    palette: { label: 'Expenses', rank: 6 },
  },
  {
    path: '/projects',
    area: 'app',
    title: 'Projects',
    component: lazyPage(
      () => import('../features/projects/components/ProjectsPage'),
      'ProjectsPage',
    ),
    sidebar: { group: 'Admin', icon: FolderKanban },
    palette: { label: 'Projects', rank: 3 },
  },
  {
    path: '/projects/:id',
    area: 'app',
    title: 'Project',
    component: lazyPage(
      () => import('../features/projects/components/ProjectDashboardPage'),
      'ProjectDashboardPage',
    ),
  },
  { path: '/projects/:id/edit', area: 'app', title: 'Project', component: ProjectEditRedirect },
  {
    path: '/people',
    area: 'app',
    title: 'People',
    audience: 'staff',
    component: lazyPage(() => import('../features/people/components/MembersPage'), 'MembersPage'),
    sidebar: { group: 'Admin', icon: Users },
    palette: { label: 'People', rank: 8 },
  },
  {
    path: '/invoices',
    area: 'app',
    title: 'Invoices',
    feature: 'invoices',
    audience: 'staff',
    component: lazyPage(
      () => import('../features/invoices/components/InvoicesPage'),
      'InvoicesPage',
    ),
    sidebar: { group: 'Admin', icon: Receipt },
    palette: { label: 'Invoices', rank: 10 },
  },
  {
    path: '/estimates',
    area: 'app',
    title: 'Estimates',
    feature: 'estimates',
    audience: 'staff',
    component: lazyPage(
      () => import('../features/estimates/components/EstimatesPage'),
      'EstimatesPage',
    ),
    sidebar: { group: 'Admin', icon: FileText },
    palette: { label: 'Estimates', rank: 11 },
  },
  {
    path: '/estimates/:id/proposal',
    area: 'app',
    title: 'Proposal',
    feature: 'estimates',
    // The printable proposal is a document of its own.
    ownFrame: () => true,
    component: lazyPage(
      () => import('../features/estimates/components/ProposalPrintPage'),
      'ProposalPrintPage',
    ),
  },
  {
    path: '/approvals',
    area: 'app',
    title: 'Approvals',
    feature: 'approvals',
    audience: 'staff',
    component: lazyPage(
      () => import('../features/approvals/components/ApprovalsPage'),
      'ApprovalsPage',
    ),
    sidebar: { group: 'Admin', icon: ClipboardCheck },
    palette: { label: 'Approvals', rank: 12 },
  },
  {
    path: '/clients',
    area: 'app',
    title: 'Clients',
    feature: 'clients',
    audience: 'staff',
    component: lazyPage(() => import('../features/clients/components/ClientsPage'), 'ClientsPage'),
    sidebar: { group: 'Admin', icon: Briefcase },
    palette: { label: 'Clients', rank: 13 },
  },
  {
    path: '/clients/:id',
    area: 'app',
    title: 'Client',
    feature: 'clients',
    component: lazyPage(
      () => import('../features/clients/components/ClientDetailPage'),
      'ClientDetailPage',
    ),
  },
  {
    path: '/settings',
    area: 'app',
    title: 'Org settings',
    audience: 'staff',
    component: lazyPage(
      () => import('../features/settings/components/OrgSettingsPage'),
      'OrgSettingsPage',
    ),
    sidebar: { group: 'Admin', icon: Settings, end: true },
    palette: { label: 'Org settings', rank: 9 },
  },
  {
    path: '/onboarding',
    area: 'setup',
    title: 'Workspace setup',
    feature: 'setup_guide',
    audience: 'admin',
    component: lazyPage(
      () => import('../features/onboarding/components/OnboardingPage'),
      'OnboardingPage',
    ),
    sidebar: { group: 'Admin', icon: Compass, label: 'Setup guide' },
  },
  {
    path: '/reports',
    area: 'app',
    title: 'Reports',
    feature: 'reporting',
    component: lazyPage(() => import('../features/reports/components/ReportsPage'), 'ReportsPage'),
    sidebar: { group: 'Insights', icon: BarChart3 },
    palette: { label: 'Reports', rank: 7 },
  },
  {
    path: '/my-settings',
    area: 'app',
    title: 'My settings',
    component: lazyPage(
      () => import('../features/settings/components/MySettingsPage'),
      'MySettingsPage',
    ),
    sidebar: { group: 'You', icon: User },
    palette: { label: 'My settings', rank: 5 },
  },
  {
    path: '/platform-admin',
    area: 'app',
    title: 'Platform admin',
    audience: 'platform-admin',
    component: lazyPage(
      () => import('../features/platform/components/PlatformAdminPage'),
      'PlatformAdminPage',
    ),
    sidebar: { group: 'Platform', icon: Shield },
  },
  {
    path: '/track',
    area: 'app',
    title: 'Track time',
    // The companion form of this page fills its window.
    ownFrame: isCompact,
    component: lazyPage(() => import('../features/track/components/TrackPage'), 'TrackPage'),
  },
  {
    path: '/settings/activities',
    area: 'app',
    title: 'Activities',
    component: lazyPage(() => import('../features/activities/components/TasksPage'), 'TasksPage'),
    palette: { label: 'Activities settings', rank: 4 },
  },
  {
    path: '/settings/finance',
    area: 'app',
    title: 'Finance',
    feature: 'finance',
    audience: 'staff',
    component: lazyPage(() => import('../features/finance/components/FinancePage'), 'FinancePage'),
    palette: { label: 'Finance settings', rank: 16 },
  },
  {
    path: '/settings/phases',
    area: 'app',
    title: 'Phases',
    feature: 'project_phases',
    component: lazyPage(() => import('../features/phases/components/PhasesPage'), 'PhasesPage'),
  },
  {
    path: '/settings/project-templates',
    area: 'app',
    title: 'Project templates',
    component: lazyPage(
      () => import('../features/projects/components/ProjectTemplatesPage'),
      'ProjectTemplatesPage',
    ),
  },
  {
    path: '/settings/migration',
    area: 'app',
    title: 'Time tracking import',
    feature: 'time_import',
    audience: 'staff',
    component: lazyPage(
      () => import('../features/migration/components/MigrationPage'),
      'MigrationPage',
    ),
    palette: { label: 'Time tracking import', rank: 14 },
  },
  {
    path: '/settings/smartsheet',
    area: 'app',
    title: 'Smartsheet',
    feature: 'smartsheet',
    audience: 'staff',
    component: lazyPage(
      () => import('../features/smartsheet/components/SmartsheetPage'),
      'SmartsheetPage',
    ),
    palette: { label: 'Smartsheet settings', rank: 15 },
  },
  { path: '/members', area: 'moved', title: 'People', component: movedTo('/people') },
  {
    path: '/smartsheet',
    area: 'moved',
    title: 'Smartsheet',
    component: movedTo('/settings/smartsheet'),
  },
];

/** The registry entry whose route matches the path, matched as the router matches it. */
export function pageAt(
  pathname: string,
  pages: readonly PageEntry[] = PAGES,
  { caseSensitive = true }: { caseSensitive?: boolean } = {},
): PageEntry | undefined {
  return pages.find((page) => matchPath({ path: page.path, caseSensitive }, pathname));
}

export function routeTitle(pathname: string, pages: readonly PageEntry[] = PAGES) {
  return pageAt(pathname, pages)?.title;
}

/** Paths whose first screen waits for the feature switches (and the onboarding check). */
export function isGuardedPath(pathname: string, pages: readonly PageEntry[] = PAGES): boolean {
  const area = pageAt(pathname, pages)?.area;
  return area !== 'public' && area !== 'moved';
}

/** Signed-in pages that bring their own frame instead of the navigation shell. */
export function hasOwnFrame(
  pathname: string,
  search: string,
  pages: readonly PageEntry[] = PAGES,
): boolean {
  return pageAt(pathname, pages)?.ownFrame?.(search) ?? false;
}

/** The page's lazily loaded module, if it has one. */
export function pageModule(page: PageEntry | undefined): PageModule | undefined {
  const { preload, isLoaded } = page?.component ?? {};
  return preload && isLoaded ? { preload, isLoaded } : undefined;
}

/** The lazily loaded module of the page at this path, matched as the router matches it. */
export function pageModuleAt(
  pathname: string,
  pages: readonly PageEntry[] = PAGES,
): PageModule | undefined {
  return pageModule(pageAt(pathname, pages, { caseSensitive: false }));
}

export interface Viewer {
  role: Role | undefined;
  enabled: (key: string) => boolean;
  isPlatformAdmin?: boolean;
}

function offeredTo(page: PageEntry, viewer: Viewer): boolean {
  if (page.feature && !viewer.enabled(page.feature)) return false;
  switch (page.audience ?? 'everyone') {
    case 'everyone':
      return true;
    case 'staff':
      return isAdminOrManager(viewer.role);
    case 'admin':
      return viewer.role === 'admin';
    case 'platform-admin':
      return viewer.isPlatformAdmin === true;
  }
}

export interface SidebarEntry {
  label: string;
  path: string;
  icon: LucideIcon;
  end?: boolean;
}

/** The sidebar's groups, without the entries this person is not offered and without empty groups. */
export function sidebarGroups(
  viewer: Viewer & { hasMyWork: boolean },
  pages: readonly PageEntry[] = PAGES,
): { label: SidebarGroup; entries: SidebarEntry[] }[] {
  return SIDEBAR_GROUPS.map((group) => ({
    label: group,
    entries: pages
      .filter(
        (page) =>
          page.sidebar?.group === group &&
          offeredTo(page, viewer) &&
          (!page.sidebar.needsMyWorkReport || viewer.hasMyWork),
      )
      .map((page) => ({
        label: page.sidebar?.label ?? page.title ?? page.path,
        path: page.path,
        icon: page.sidebar!.icon,
        end: page.sidebar?.end,
      })),
  })).filter((group) => group.entries.length > 0);
}

/** The palette's pages this person is offered, in the palette's order. */
export function palettePages(
  viewer: Viewer,
  pages: readonly PageEntry[] = PAGES,
): { label: string; path: string }[] {
  return pages
    .filter((page) => page.palette && offeredTo(page, viewer))
    .sort((a, b) => a.palette!.rank - b.palette!.rank)
    .map((page) => ({ label: page.palette!.label, path: page.path }));
}
