import { scaleDecimal } from '../../lib/format/decimal';

/** The pricing of a project as the service names it. */
export const TYPE_LABELS: Readonly<Record<string, string>> = {
  fixed: 'Fixed fee',
  tm: 'Time & materials',
  non_billable: 'Non-billable',
};

/** Where a project's rates come from. */
export const BILL_BY_LABELS: Readonly<Record<string, string>> = {
  project: 'Project rate',
  tasks: 'Activity rates',
  people: 'Person rates',
  none: 'None',
};

export const BUDGET_BY_LABELS: Readonly<Record<string, string>> = {
  none: 'No budget',
  project_hours: 'Project hours',
  project_fees: 'Project fees',
  task_hours: 'Activity hours',
  task_fees: 'Activity fees',
  person_hours: 'Person hours',
};

/** A label from one of the tables; a code the table does not know is shown as it is. */
export function labelOf(table: Readonly<Record<string, string>>, code: string | null | undefined) {
  if (!code) return '';
  return Object.hasOwn(table, code) ? (table[code] ?? code) : code;
}

/** The review step words the rate source for the person creating the project. */
export function reviewRateSourceLabel(billBy: string): string {
  if (billBy === 'tasks') return 'Activities';
  if (billBy === 'people') return 'People';
  if (billBy === 'none') return 'Not time-based';
  return 'Project / phase rate';
}

// ---------------------------------------------------------------------------------------
// The projects list: search, filters and sorting.

export interface ListedProject {
  id: string;
  name: string;
  code?: string | null;
  clientId?: string | null;
  type?: string | null;
  billBy?: string | null;
  archivedAt?: string | null;
}

export type SortKey = 'project' | 'client' | 'type' | 'billBy' | 'status';
export type SortDirection = 'asc' | 'desc';
export interface SortState {
  key: SortKey;
  direction: SortDirection;
}

export const DEFAULT_SORT: SortState = { key: 'project', direction: 'asc' };

/** Trimmed, lower-cased in the person's locale, inner runs of white space made one space. */
export function normaliseText(text: string | null | undefined, locale?: string): string {
  if (!text) return '';
  return text.trim().toLocaleLowerCase(locale).replace(/\s+/g, ' ');
}

export function searchTokens(search: string, locale?: string): string[] {
  return normaliseText(search, locale)
    .split(' ')
    .filter((token) => token !== '');
}

/** A project with what filtering and sorting read, worked out once per loaded list. */
export interface IndexedProject<P extends ListedProject = ListedProject> {
  project: P;
  clientName: string;
  haystack: string;
  status: 'active' | 'archived';
}

export function indexProjects<P extends ListedProject>(
  projects: readonly P[],
  clientNames: ReadonlyMap<string, string>,
  locale?: string,
): IndexedProject<P>[] {
  return projects.map((project) => {
    const clientName = project.clientId ? (clientNames.get(project.clientId) ?? '') : '';
    const haystack = [project.name, project.code, clientName]
      .map((part) => normaliseText(part, locale))
      .filter((part) => part !== '')
      .join(' ');
    return { project, clientName, haystack, status: project.archivedAt ? 'archived' : 'active' };
  });
}

function sortText(row: IndexedProject, key: SortKey): string {
  switch (key) {
    case 'client':
      return row.clientName;
    case 'type':
      return row.project.type ?? '';
    case 'billBy':
      return row.project.billBy ?? '';
    case 'status':
      return row.status;
    default:
      return row.project.name;
  }
}

/**
 * Sorted by the chosen key with numeric ordering, case and accents ignored; ties go by
 * name and then id, always ascending, so equal keys keep one stable order.
 */
export function sortProjects<R extends IndexedProject>(
  rows: readonly R[],
  sort: SortState,
  locale?: string,
): R[] {
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: 'base' });
  const sign = sort.direction === 'asc' ? 1 : -1;
  const keyed = rows.map((row) => ({ row, key: sortText(row, sort.key) }));
  keyed.sort(
    (a, b) =>
      sign * collator.compare(a.key, b.key) ||
      collator.compare(a.row.project.name, b.row.project.name) ||
      (a.row.project.id < b.row.project.id ? -1 : a.row.project.id > b.row.project.id ? 1 : 0),
  );
  return keyed.map((entry) => entry.row);
}

export interface ListFilters {
  search: string;
  clientId: string;
  type: string;
}

/** Keeps the rows that match every filter; every search token must appear somewhere. */
export function filterProjects<R extends IndexedProject>(
  rows: readonly R[],
  filters: ListFilters,
  locale?: string,
): R[] {
  const tokens = searchTokens(filters.search, locale);
  return rows.filter(
    (row) =>
      (!filters.clientId || row.project.clientId === filters.clientId) &&
      (!filters.type || row.project.type === filters.type) &&
      tokens.every((token) => row.haystack.includes(token)),
  );
}

/** The same heading flips the direction; another heading starts ascending. */
export function nextSort(current: SortState, key: SortKey): SortState {
  if (current.key === key) return { key, direction: current.direction === 'asc' ? 'desc' : 'asc' };
  return { key, direction: 'asc' };
}

// ---------------------------------------------------------------------------------------
// Amounts typed into forms.

const DECIMAL = /^(\d*)(?:\.(\d*))?$/;

/** The typed number, or null when the text is not a plain non-negative decimal. */
export function parseAmount(text: string): number | null {
  const trimmed = text.trim();
  const match = DECIMAL.exec(trimmed);
  if (!match || (match[1] === '' && (match[2] ?? '') === '')) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/** Valid when empty (unless required) or a finite number of at least zero. */
export function isValidAmount(text: string, required = false): boolean {
  if (text.trim() === '') return !required;
  return parseAmount(text) !== null;
}

/** round(typed × factor), exactly as the text reads; null for empty or invalid text. */
export function scaledAmount(text: string, factor: number): number | null {
  const trimmed = text.trim();
  const match = DECIMAL.exec(trimmed);
  if (!match || trimmed === '' || trimmed === '.') return null;
  return scaleDecimal(match[1] ?? '', match[2] ?? '', factor);
}

export const toMinor = (text: string) => scaledAmount(text, 100);

/** The amount of a stored value for a form field: hours from seconds, units from minor. */
export function amountText(value: number | null | undefined, divisor: number): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '';
  return String(value / divisor);
}

export function isHoursBudget(budgetBy: string): boolean {
  return budgetBy.endsWith('_hours');
}

export function isTaskBudget(budgetBy: string): boolean {
  return budgetBy.startsWith('task_');
}

// ---------------------------------------------------------------------------------------
// Phase names and order.

/** Two phase names are the same when they match after this. */
export function phaseNameKey(name: string): string {
  return name.trim().normalize('NFKC').toLocaleLowerCase('en-US');
}

export const MAX_PHASES = 100;

/**
 * The active record taken out and put where the target was before the removal; a copy
 * of the list unchanged when either id is missing or both are the same.
 */
export function reorderById<T extends { id: string }>(
  list: readonly T[],
  activeId: string,
  targetId: string,
): T[] {
  const from = list.findIndex((item) => item.id === activeId);
  const to = list.findIndex((item) => item.id === targetId);
  if (from < 0 || to < 0 || from === to) return [...list];
  const next = [...list];
  const [moved] = next.splice(from, 1);
  if (moved) next.splice(to, 0, moved);
  return next;
}
