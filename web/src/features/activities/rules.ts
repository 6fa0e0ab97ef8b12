import type { EntryType } from './api/entryTypes';
import type { Activity } from './api/tasks';

/** "Billable · Paid · Productive" and their opposites for an entry type. */
export function entryTypeSummary(
  type: Pick<EntryType, 'billable' | 'paid' | 'productive'>,
  excludedWord = 'Excluded from productive time',
): string {
  return [
    type.billable ? 'Billable' : 'Non-billable',
    type.paid ? 'Paid' : 'Unpaid',
    type.productive ? 'Productive' : excludedWord,
  ].join(' · ');
}

/** The type new activities start with: the preconfigured billable work, else the first. */
export function defaultEntryType(types: readonly EntryType[]): EntryType | undefined {
  const active = types.filter((type) => !type.archivedAt);
  return active.find((type) => type.systemKey === 'billable_work') ?? active[0];
}

export interface PhaseOption {
  id: string;
  name: string;
}

/** Catalog phases named alike, case aside (accents count), are offered once: the first of them. */
export function distinctPhases<P extends PhaseOption>(phases: readonly P[]): P[] {
  const seen = new Set<string>();
  return phases.filter((phase) => {
    const key = phase.name.toLocaleLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

/** The catalog phases an activity is limited to; older records name one phase only. */
export function activityPhaseIds(activity: Pick<Activity, 'phaseIds' | 'phaseId'>): string[] {
  if (activity.phaseIds) return [...activity.phaseIds];
  return activity.phaseId ? [activity.phaseId] : [];
}
