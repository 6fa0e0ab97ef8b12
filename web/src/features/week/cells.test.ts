import { describe, expect, it, vi } from 'vitest';
import { applyCellSteps, planCellChange, type CellStep } from './cells';

const where = { projectId: 'p', phaseId: 'ph', taskId: 't', date: '2025-03-05' };
const stopped = (id: string, hoursSeconds: number) => ({ id, hoursSeconds, isRunning: false });
const running = (id: string, hoursSeconds: number) => ({ id, hoursSeconds, isRunning: true });
const created = (hoursSeconds: number): CellStep => ({
  kind: 'create',
  entry: {
    projectId: 'p',
    phaseId: 'ph',
    taskId: 't',
    spentDate: where.date,
    hoursSeconds,
    notes: null,
  },
});

describe('planCellChange', () => {
  it.each([
    {
      name: 'typing 2 into an empty cell creates one entry',
      cell: [],
      to: 7200,
      steps: [created(7200)],
    },
    {
      name: 'growing adds the difference to the first entry',
      cell: [stopped('a', 7200)],
      to: 9000,
      steps: [{ kind: 'update', id: 'a', hoursSeconds: 9000 }],
    },
    {
      name: 'growing a two-entry cell still grows only the first',
      cell: [stopped('a', 3600), stopped('b', 7200)],
      to: 12600,
      steps: [{ kind: 'update', id: 'a', hoursSeconds: 5400 }],
    },
    {
      name: 'shrinking a little takes it off the last entry',
      cell: [stopped('a', 3600), stopped('b', 7200)],
      to: 9000,
      steps: [{ kind: 'update', id: 'b', hoursSeconds: 5400 }],
    },
    {
      name: 'shrinking 1 h + 2 h to 0.5 deletes the last and reduces the first',
      cell: [stopped('a', 3600), stopped('b', 7200)],
      to: 1800,
      steps: [
        { kind: 'delete', id: 'b' },
        { kind: 'update', id: 'a', hoursSeconds: 1800 },
      ],
    },
    {
      name: 'an entry exactly used up is deleted, not set to zero',
      cell: [stopped('a', 3600), stopped('b', 7200)],
      to: 3600,
      steps: [{ kind: 'delete', id: 'b' }],
    },
    {
      name: 'clearing a two-entry cell deletes both, last first',
      cell: [stopped('a', 3600), stopped('b', 7200)],
      to: 0,
      steps: [
        { kind: 'delete', id: 'b' },
        { kind: 'delete', id: 'a' },
      ],
    },
    { name: 'the same value sends nothing', cell: [stopped('a', 3600)], to: 3600, steps: [] },
    {
      name: 'a running entry is never changed when clearing',
      cell: [stopped('a', 3600), running('r', 1800)],
      to: 0,
      steps: [{ kind: 'delete', id: 'a' }],
    },
    {
      name: 'growing beside a running entry grows the stopped one',
      cell: [running('r', 1800), stopped('a', 3600)],
      to: 7200,
      steps: [{ kind: 'update', id: 'a', hoursSeconds: 5400 }],
    },
    {
      name: 'a cell holding only a running entry gets a new entry for the rest',
      cell: [running('r', 1800)],
      to: 3600,
      steps: [created(1800)],
    },
    {
      name: 'a cell holding only a running entry cannot go below it',
      cell: [running('r', 1800)],
      to: 0,
      steps: [],
    },
  ])('$name', ({ cell, to, steps }) => {
    expect(planCellChange(cell, to, where)).toEqual(steps);
  });
});

describe('applyCellSteps', () => {
  it('sends the steps in order and stops at the first refusal, rethrowing it', async () => {
    const sent: string[] = [];
    const refusal = new Error('This week has been approved and can no longer be changed.');
    const writes = {
      create: vi.fn(async () => sent.push('create')),
      update: vi.fn(async (id: string) => {
        sent.push(`update ${id}`);
        throw refusal;
      }),
      remove: vi.fn(async (id: string) => sent.push(`delete ${id}`)),
    };
    const steps = planCellChange(
      [stopped('a', 3600), stopped('b', 3600), stopped('c', 7200)],
      1800,
      where,
    );
    expect(steps.map((step) => step.kind)).toEqual(['delete', 'delete', 'update']);

    await expect(applyCellSteps(steps, writes)).rejects.toBe(refusal);
    expect(sent).toEqual(['delete c', 'delete b', 'update a']);

    // A refusal on the first step sends nothing after it.
    sent.length = 0;
    writes.remove.mockImplementationOnce(async () => {
      throw refusal;
    });
    await expect(applyCellSteps(steps, writes)).rejects.toBe(refusal);
    expect(writes.update).toHaveBeenCalledTimes(1);
    expect(sent).toEqual([]);
  });
});
