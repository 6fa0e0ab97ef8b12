import { readJson, writeJson } from '../../lib/storage';
import type { Activity } from '../activities/api/tasks';
import type { Phase } from '../phases/api/phases';
import type { Project } from '../projects/api/projects';
import type {
  CombinationDefaults,
  Favourite,
  RecentCombination,
  TimeEntry,
  WorkItem,
} from './api/timeEntries';

/** Whole seconds since `start`; 0 for a missing or unreadable timestamp. */
export function elapsedSeconds(start: string | null | undefined, now: number): number {
  if (!start) return 0;
  const started = Date.parse(start);
  if (Number.isNaN(started)) return 0;
  return Math.max(0, Math.floor((now - started) / 1000));
}

const PROJECT_COLOURS = [
  'proj-acme',
  'proj-helios',
  'proj-vista',
  'proj-orbit',
  'proj-studio',
  'proj-sage',
  'proj-clay',
  'proj-slate',
  'proj-sienna',
  'proj-plum',
] as const;

/** The same project gets the same colour in every view. */
export function projectColourClass(projectId: string): string {
  let hash = 0;
  for (let i = 0; i < projectId.length; i += 1) {
    hash = (Math.imul(hash, 31) + projectId.charCodeAt(i)) >>> 0;
  }
  return PROJECT_COLOURS[hash % PROJECT_COLOURS.length] ?? PROJECT_COLOURS[0];
}

export interface Assignment {
  id?: string;
  projectId?: string;
  taskId: string;
  phaseId: string | null;
  isActive: boolean;
  billable?: boolean;
}

export interface AllowedActivities {
  activities: Activity[];
  hasAnyAssignments: boolean;
  noneAssignedToPhase: boolean;
}

function belongsToPhase(activity: Activity, phaseId: string, phaseName: string | null): boolean {
  const names = activity.phaseNames ?? [];
  if (names.length > 0 && phaseName) {
    // Case-insensitive but accent-sensitive: "Design" matches "design", not "Désign".
    const wanted = phaseName.toLowerCase();
    return names.some((name) => name.toLowerCase() === wanted);
  }
  if (activity.phaseIds && activity.phaseIds.length > 0) return activity.phaseIds.includes(phaseId);
  return !!activity.phaseId && activity.phaseId === phaseId;
}

function phaseNeutral(activity: Activity): boolean {
  if (activity.phaseIds) return activity.phaseIds.length === 0;
  return !activity.phaseId;
}

/** The activities a person may choose for a project and phase. */
export function allowedActivities(
  assignments: readonly Assignment[],
  phaseId: string,
  activities: readonly Activity[],
  phaseName: string | null = null,
): AllowedActivities {
  const active = assignments.filter((assignment) => assignment.isActive);
  const hasAnyAssignments = active.length > 0;
  const assigned = new Set(
    active
      .filter((assignment) => (assignment.phaseId ?? '') === phaseId)
      .map((assignment) => assignment.taskId),
  );
  const allowed = activities.filter(
    (activity) =>
      !activity.archivedAt &&
      (phaseNeutral(activity) || belongsToPhase(activity, phaseId, phaseName)) &&
      (!hasAnyAssignments || assigned.has(activity.id)),
  );
  return {
    activities: allowed,
    hasAnyAssignments,
    noneAssignedToPhase: hasAnyAssignments && assigned.size === 0,
  };
}

export type LockReason = 'invoice' | 'approval' | 'expense';

export const LOCK_MESSAGES: Record<LockReason, string> = {
  invoice: 'This entry is on an invoice and can no longer be changed.',
  approval: 'This week has been approved and can no longer be changed.',
  expense: 'This expense is on an invoice and can no longer be changed.',
};

const LOCK_CODES: Record<string, LockReason> = {
  PERIOD_LOCKED: 'invoice',
  APPROVAL_LOCKED: 'approval',
  EXPENSE_LOCKED: 'expense',
};

export function lockReasonForCode(code: string | undefined | null): LockReason | null {
  return code ? (LOCK_CODES[code] ?? null) : null;
}

export function lockReason(
  entry: Pick<TimeEntry, 'invoiceId'>,
  weekApprovalStatus: string | null | undefined,
): LockReason | null {
  if (entry.invoiceId) return 'invoice';
  if (weekApprovalStatus === 'approved') return 'approval';
  return null;
}

interface Combination {
  projectId: string;
  projectName?: string | null;
  phaseId: string | null;
  phaseName?: string | null;
  taskId: string;
  taskName?: string | null;
}

export function combinationKey(combination: Combination): string {
  return `${combination.projectId}|${combination.phaseId ?? ''}|${combination.taskId}`;
}

export function combinationText(names: {
  projectName?: string | null;
  phaseName?: string | null;
  taskName?: string | null;
}): string {
  return [names.projectName, names.phaseName, names.taskName].filter((part) => !!part).join(' · ');
}

/** 1h, 45m, 1h 30m; "0m" for zero. */
export function formatShortDuration(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const parts = [hours ? `${hours}h` : '', minutes ? `${minutes}m` : ''].filter(Boolean);
  return parts.length > 0 ? parts.join(' ') : '0m';
}

type FavouriteText = Pick<
  Favourite,
  'label' | 'projectName' | 'phaseName' | 'taskName' | 'defaultDurationSeconds' | 'notes'
>;

export function favouriteSummary(favourite: FavouriteText): string {
  const parts = [combinationText(favourite)];
  if (favourite.defaultDurationSeconds !== null && favourite.defaultDurationSeconds !== undefined)
    parts.push(`Time: ${formatShortDuration(favourite.defaultDurationSeconds)}`);
  const notes = favourite.notes?.trim();
  if (notes) parts.push(`Notes: ${notes}`);
  return parts.filter(Boolean).join(' — ');
}

export function favouriteDisplayLabel(favourite: FavouriteText): string {
  return favourite.label?.trim() || combinationText(favourite) || 'Favourite';
}

/** The label a favourite saved from a form gets. */
export function newFavouriteLabel(names: {
  projectName?: string | null;
  phaseName?: string | null;
  taskName?: string | null;
}): string {
  return combinationText(names) || 'Favourite';
}

/** The text the tray menu shows for a favourite. */
export function favouriteTrayText(favourite: FavouriteText): string {
  const summary = favouriteSummary(favourite);
  const label = favourite.label?.trim();
  return label && label !== combinationText(favourite) ? `${label} — ${summary}` : summary;
}

export interface QuickAddChip extends CombinationDefaults {
  key: string;
  source: 'favourite' | 'recent';
  ordinal: number | null;
  favouriteId?: string;
  label?: string;
}

export function buildQuickAddChips(
  favourites: readonly Favourite[],
  recents: readonly RecentCombination[],
): QuickAddChip[] {
  const fromFavourites: QuickAddChip[] = favourites
    .filter((favourite) => !favourite.unavailableReason)
    .sort((a, b) => a.sortOrder - b.sortOrder)
    .map((favourite) => ({
      key: `favourite:${favourite.id}`,
      source: 'favourite',
      projectId: favourite.projectId,
      projectName: favourite.projectName,
      phaseId: favourite.phaseId,
      phaseName: favourite.phaseName,
      taskId: favourite.taskId,
      taskName: favourite.taskName,
      billable: favourite.billable,
      defaultDurationSeconds: favourite.defaultDurationSeconds,
      notes: favourite.notes,
      unavailableReason: null,
      ordinal: null,
      favouriteId: favourite.id,
      label: favourite.label,
    }));
  const taken = new Set(fromFavourites.map(combinationKey));
  const fromRecents: QuickAddChip[] = recents
    .filter((recent) => !taken.has(combinationKey(recent)))
    .map((recent) => ({
      key: `recent:${combinationKey(recent)}`,
      source: 'recent',
      projectId: recent.projectId,
      projectName: recent.projectName,
      phaseId: recent.phaseId,
      phaseName: recent.phaseName,
      taskId: recent.taskId,
      taskName: recent.taskName,
      billable: recent.billable,
      defaultDurationSeconds: null,
      notes: null,
      unavailableReason: null,
      ordinal: null,
    }));
  return [...fromFavourites, ...fromRecents].map((chip, index) => ({
    ...chip,
    ordinal: index < 9 ? index + 1 : null,
  }));
}

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName)) return true;
  const editable = target.closest('[contenteditable]');
  return !!editable && editable.getAttribute('contenteditable') !== 'false';
}

/** The chip ordinal a key press asks for, or null when the key belongs to something else. */
export function chipOrdinalForKey(
  event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'target'>,
): number | null {
  if (event.metaKey || event.ctrlKey || event.altKey) return null;
  if (!/^[1-9]$/.test(event.key)) return null;
  if (isTypingTarget(event.target)) return null;
  return Number(event.key);
}

export interface BillableProject {
  type?: string | null;
  billBy?: string | null;
}

/** Shown in add forms only; the service decides what is stored. */
export function billableStatus(
  project: BillableProject | null,
  assignment: Pick<Assignment, 'billable'> | null,
  activity: Pick<Activity, 'defaultBillable'> | null,
): boolean {
  if (!project) return true;
  if (project.type === 'non_billable' || project.billBy === 'none') return false;
  if (assignment && typeof assignment.billable === 'boolean') return assignment.billable;
  if (activity && typeof activity.defaultBillable === 'boolean') return activity.defaultBillable;
  return true;
}

export const RECENTS_CACHE_KEY = 'hl_quick_add_recents_cache';

function isRecent(value: unknown): value is RecentCombination {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.projectId === 'string' &&
    typeof record.taskId === 'string' &&
    typeof record.projectName === 'string' &&
    typeof record.taskName === 'string'
  );
}

export function readRecentsCache(): RecentCombination[] {
  const stored = readJson(RECENTS_CACHE_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter(isRecent).map((recent) => ({
    ...recent,
    phaseId: typeof recent.phaseId === 'string' ? recent.phaseId : null,
    phaseName: typeof recent.phaseName === 'string' ? recent.phaseName : null,
    billable: recent.billable !== false,
  }));
}

export function writeRecentsCache(recents: readonly RecentCombination[]): void {
  writeJson(RECENTS_CACHE_KEY, recents);
}

export const UNKNOWN_PROJECT_NAME = '(unknown project)';

export function unknownProject(id: string): Project {
  return {
    id,
    name: UNKNOWN_PROJECT_NAME,
    active: false,
    type: 'tm',
    billBy: 'tasks',
    budgetBy: 'none',
  };
}

/** Fetches the projects the person's entries point at but the project list lacks. */
export async function resolveUnlistedProjects(
  entries: readonly Pick<TimeEntry, 'projectId'>[],
  listed: readonly Pick<Project, 'id'>[],
  fetchProject: (id: string) => Promise<Project>,
): Promise<Project[]> {
  const known = new Set(listed.map((project) => project.id));
  const missing = [...new Set(entries.map((entry) => entry.projectId))].filter(
    (id) => id && !known.has(id),
  );
  return Promise.all(
    missing.map((id) =>
      fetchProject(id).then(
        (project) => ({ ...project, active: false }),
        () => unknownProject(id),
      ),
    ),
  );
}

/** The hierarchy path without the sheet's own "schedule wbs" level; the name when empty. */
export function workItemLabel(item: Pick<WorkItem, 'wbsPath' | 'name'>): string {
  const path = (item.wbsPath ?? []).filter((part) => part.trim().toLowerCase() !== 'schedule wbs');
  return path.length > 0 ? path.join(' › ') : item.name;
}

/** The phases a person may pick on a project: the unarchived ones, in the project's order. */
export function pickablePhases(phases: readonly Phase[] | undefined): Phase[] {
  return [...(phases ?? [])]
    .filter((phase) => !phase.archivedAt)
    .sort((a, b) => a.sortOrder - b.sortOrder || a.name.localeCompare(b.name));
}

/** The work items offered under a phase (all of the project's when none is chosen), in order. */
export function workItemsUnder(items: readonly WorkItem[], phaseId: string): WorkItem[] {
  return sortWorkItems(phaseId ? items.filter((item) => item.phaseId === phaseId) : items);
}

/** What choosing a work item fills in: its phase, and its activity or else the default one. */
export function workItemChoice(
  item: Pick<WorkItem, 'phaseId' | 'taskTypeId'>,
  activities: readonly Pick<Activity, 'id' | 'isDefault'>[],
): { phaseId: string; taskId: string | undefined } {
  const fallback = activities.find((activity) => activity.isDefault)?.id;
  return { phaseId: item.phaseId ?? '', taskId: item.taskTypeId ?? fallback };
}

/** Work items by row number; items without one come last. */
export function sortWorkItems<T extends Pick<WorkItem, 'rowNumber'>>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => {
    if (a.rowNumber === null || a.rowNumber === undefined)
      return b.rowNumber === null || b.rowNumber === undefined ? 0 : 1;
    if (b.rowNumber === null || b.rowNumber === undefined) return -1;
    return a.rowNumber - b.rowNumber;
  });
}
