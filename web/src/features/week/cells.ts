import type { NewTimeEntry, TimeEntry } from '../time/api/timeEntries';

/** One write a cell edit needs, in the order it must be sent. */
export type CellStep =
  | { kind: 'create'; entry: NewTimeEntry }
  | { kind: 'update'; id: string; hoursSeconds: number }
  | { kind: 'delete'; id: string };

export interface CellTarget {
  projectId: string;
  phaseId: string | null;
  taskId: string;
  date: string;
}

type CellEntry = Pick<TimeEntry, 'id' | 'hoursSeconds' | 'isRunning'>;

/** The seconds a cell shows: every entry of the row and day, excluded and running ones too. */
export function cellSum(entries: readonly Pick<TimeEntry, 'hoursSeconds'>[]): number {
  return entries.reduce((sum, entry) => sum + entry.hoursSeconds, 0);
}

/**
 * The writes that take a cell from what its entries hold to `target` seconds. New time goes
 * onto the first stopped entry, removed time comes off the last ones first, and a running
 * entry is never touched, so a cell holding one cannot drop below its recorded part.
 */
export function planCellChange(
  entries: readonly CellEntry[],
  target: number,
  where: CellTarget,
): CellStep[] {
  const current = cellSum(entries);
  if (target === current) return [];
  const stopped = entries.filter((entry) => !entry.isRunning);
  const first = stopped[0];
  if (!first) {
    // Only a running timer's recorded part can be in the cell; new time goes beside it.
    if (target < current) return [];
    return [
      {
        kind: 'create',
        entry: {
          projectId: where.projectId,
          taskId: where.taskId,
          phaseId: where.phaseId,
          spentDate: where.date,
          hoursSeconds: target - current,
          notes: null,
        },
      },
    ];
  }
  if (target > current)
    return [{ kind: 'update', id: first.id, hoursSeconds: first.hoursSeconds + target - current }];
  const steps: CellStep[] = [];
  let remaining = current - target;
  for (let index = stopped.length - 1; index >= 0 && remaining > 0; index -= 1) {
    const entry = stopped[index];
    if (!entry) continue;
    if (entry.hoursSeconds <= remaining) {
      steps.push({ kind: 'delete', id: entry.id });
      remaining -= entry.hoursSeconds;
    } else {
      steps.push({ kind: 'update', id: entry.id, hoursSeconds: entry.hoursSeconds - remaining });
      remaining = 0;
    }
  }
  return steps;
}

export interface CellWrites {
  create(entry: NewTimeEntry): Promise<unknown>;
  update(id: string, hoursSeconds: number): Promise<unknown>;
  remove(id: string): Promise<unknown>;
}

/**
 * Sends the steps one after another and stops at the first refusal, which it rethrows; the
 * steps already sent stay sent, so the caller reloads the cell from the service either way.
 */
export async function applyCellSteps(steps: readonly CellStep[], writes: CellWrites) {
  for (const step of steps) {
    if (step.kind === 'create') await writes.create(step.entry);
    else if (step.kind === 'update') await writes.update(step.id, step.hoursSeconds);
    else await writes.remove(step.id);
  }
}
