import type { EntryType } from './api/entryTypes';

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
