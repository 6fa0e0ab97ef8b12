import type { Favourite } from '../features/time/api/timeEntries';

/** A usable favourite on one project and activity; tests override what they look at. */
export function favouriteRecord(overrides: Partial<Favourite> = {}): Favourite {
  return {
    id: 'f1',
    label: '',
    projectId: 'p1',
    projectName: 'Website',
    phaseId: null,
    phaseName: null,
    taskId: 't1',
    taskName: 'Design',
    billable: true,
    defaultDurationSeconds: null,
    notes: null,
    unavailableReason: null,
    sortOrder: 0,
    ...overrides,
  };
}
