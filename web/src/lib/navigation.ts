// Browsers drop tabs and line breaks inside an address and treat a backslash as
// a slash, so "/\t/evil.example" would leave the site; any such character is refused.
const UNSAFE_IN_PATH = /[\s\p{Cc}\\]/u;

/** Where to return after sign-in: only same-site paths are kept. */
export function sanitiseFrom(value: string | null | undefined): string {
  if (!value || UNSAFE_IN_PATH.test(value) || value === '/') return '/day';
  if (value.startsWith('/') && !value.startsWith('//')) return value;
  return '/day';
}

export const APP_NAME = 'Quillet Time';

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
