// Browsers drop tabs and line breaks inside an address and treat a backslash as
// a slash, so "/\t/evil.example" would leave the site; any such character is refused.
const UNSAFE_IN_PATH = /[\s\p{Cc}\\]/u;

/** Where to return after sign-in: only same-site paths are kept. */
export function sanitiseFrom(value: string | null | undefined): string {
  if (!value || UNSAFE_IN_PATH.test(value) || value === '/') return '/day';
  if (value.startsWith('/') && !value.startsWith('//')) return value;
  return '/day';
}

const TITLES: Record<string, string> = {
  '/login': 'Sign in',
  '/onboarding': 'Workspace setup',
  '/day': 'Day',
  '/week': 'Week',
  '/my-work': 'My Work',
  '/projects': 'Projects',
  '/people': 'People',
  '/members': 'People',
  '/reports': 'Reports',
  '/invoices': 'Invoices',
  '/estimates': 'Estimates',
  '/settings/finance': 'Finance',
  '/expenses': 'Expenses',
  '/approvals': 'Approvals',
  '/clients': 'Clients',
  '/track': 'Track time',
  '/settings': 'Org settings',
  '/my-settings': 'My settings',
  '/settings/activities': 'Activities',
  '/settings/phases': 'Phases',
  '/settings/project-templates': 'Project templates',
  '/settings/migration': 'Time tracking import',
  '/settings/smartsheet': 'Smartsheet',
  '/smartsheet': 'Smartsheet',
  '/platform-admin': 'Platform admin',
};

const PATTERN_TITLES: ReadonlyArray<[RegExp, string]> = [
  [/^\/projects\/[^/]+(\/edit)?$/, 'Project'],
  [/^\/clients\/[^/]+$/, 'Client'],
  [/^\/estimates\/[^/]+\/proposal$/, 'Proposal'],
];

export const APP_NAME = 'Quillet Time';

export function routeTitle(pathname: string): string | undefined {
  const path = pathname.length > 1 ? pathname.replace(/\/+$/, '') || '/' : pathname;
  return TITLES[path] ?? PATTERN_TITLES.find(([pattern]) => pattern.test(path))?.[1];
}

export function documentTitle(title: string | null | undefined): string {
  const trimmed = title?.trim();
  return trimmed ? `${trimmed} · ${APP_NAME}` : APP_NAME;
}

export function addTimeLink(projectId: string, phaseId?: string, activityId?: string): string {
  const query = new URLSearchParams({ addProject: projectId });
  if (phaseId) query.set('addPhase', phaseId);
  if (activityId) query.set('addActivity', activityId);
  return `/day?${query.toString()}`;
}

export function trackedSheetSetupLink(projectId: string): string {
  return `/settings/smartsheet?${new URLSearchParams({ setup: 'tracked-sheet', projectId }).toString()}`;
}

export const OPEN_GLOBAL_ADD_TIME_EVENT = 'hourloom:open-global-add-time';

/**
 * Signed-in pages that bring their own frame instead of the navigation shell: the
 * printable proposal and the companion form of the Track page.
 */
export function hasOwnFrame(pathname: string, search: string): boolean {
  if (/^\/estimates\/[^/]+\/proposal\/?$/.test(pathname)) return true;
  if (!/^\/track\/?$/.test(pathname)) return false;
  const compact = new URLSearchParams(search).get('compact');
  return compact === '1' || compact === 'true';
}

const UNGUARDED = [
  /^\/login\/?$/,
  /^\/customer-authorisations\//,
  /^\/members\/?$/,
  /^\/smartsheet\/?$/,
];

/** Paths whose first screen waits for the feature switches (and the onboarding check). */
export function isGuardedPath(pathname: string): boolean {
  return !UNGUARDED.some((pattern) => pattern.test(pathname));
}
