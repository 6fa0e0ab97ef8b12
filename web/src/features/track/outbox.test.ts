import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../lib/api/errors';
import {
  Outbox,
  OUTBOX_APPLIED_KEY,
  OUTBOX_QUEUE_KEY,
  syncStatus,
  type OutboxOperation,
} from './outbox';

const stored = () =>
  JSON.parse(localStorage.getItem(OUTBOX_QUEUE_KEY) ?? 'null') as OutboxOperation[];
const applied = () => JSON.parse(localStorage.getItem(OUTBOX_APPLIED_KEY) ?? 'null') as string[];

describe('enqueueing', () => {
  it('appends once per id and never requeues an applied id', async () => {
    const outbox = new Outbox();
    const first = outbox.enqueueTimerStart({ row: 1 }, 'op-1');
    expect(outbox.enqueueTimerStart({ row: 2 }, 'op-1')).toBe(first);
    outbox.enqueueLogEntry({ row: 3 });
    expect(stored().map((op) => op.kind)).toEqual(['timer_start', 'log_entry']);
    expect(stored()[1]?.id).toMatch(/^[0-9a-f-]{36}$/);

    await outbox.replay(async () => undefined);
    outbox.enqueueTimerStop({}, 'op-1');
    expect(outbox.size).toBe(0);
  });

  it('survives a reload', () => {
    new Outbox().enqueueTimerStop({}, 'op-1');
    const reloaded = new Outbox();
    expect(reloaded.operations.map((op) => op.id)).toEqual(['op-1']);
  });
});

describe('replay', () => {
  function queued(...ids: string[]) {
    const outbox = new Outbox();
    for (const id of ids) outbox.enqueueLogEntry({ id }, id);
    return outbox;
  }

  it('applies, rejects coded errors and stops at the first other failure', async () => {
    const outbox = queued('ok', 'locked', 'offline', 'later');
    const execute = vi.fn(async (op: OutboxOperation) => {
      if (op.id === 'locked') throw new ApiError(409, 'Period locked', {}, 'PERIOD_LOCKED');
      if (op.id === 'offline') throw new TypeError('Failed to fetch');
    });
    const outcomes = await outbox.replay(execute);
    expect(outcomes).toEqual([
      { id: 'ok', status: 'applied' },
      { id: 'locked', status: 'rejected', reason: 'invoice', message: 'Period locked' },
      { id: 'offline', status: 'failed', message: 'Failed to fetch' },
    ]);
    expect(execute).toHaveBeenCalledTimes(3);
    expect(stored().map((op) => [op.id, op.attempts])).toEqual([
      ['offline', 1],
      ['later', 0],
    ]);
    expect(applied()).toEqual(['ok']);
  });

  it.each<[string, 'rejected' | 'failed', string | null, Error]>([
    ['an invoice lock', 'rejected', 'invoice', new ApiError(409, 'Locked', {}, 'PERIOD_LOCKED')],
    [
      'an approved week',
      'rejected',
      'approval',
      new ApiError(409, 'Approved', {}, 'APPROVAL_LOCKED'),
    ],
    [
      'an invoiced expense',
      'rejected',
      'expense',
      new ApiError(409, 'Expense', {}, 'EXPENSE_LOCKED'),
    ],
    ['another organisation', 'rejected', null, new ApiError(409, 'Other org', {}, 'ORG_MISMATCH')],
    ['an unassigned person', 'rejected', null, new ApiError(403, 'Not yours', {}, 'NOT_ASSIGNED')],
    ['an unmapped row', 'rejected', null, new ApiError(422, 'Unmapped', {}, 'ROW_NOT_MAPPED')],
    [
      'no default activity',
      'rejected',
      null,
      new ApiError(422, 'None', {}, 'NO_DEFAULT_TASK_TYPE'),
    ],
    [
      'a row of someone else',
      'rejected',
      null,
      new ApiError(403, 'Theirs', {}, 'ROW_ASSIGNED_TO_SOMEONE_ELSE'),
    ],
    ['a service fault', 'failed', null, new ApiError(500, 'Internal error', {}, 'internal_error')],
    ['an unavailable service', 'failed', null, new ApiError(503, 'Busy', {}, 'unavailable')],
    ['an unknown refusal', 'failed', null, new ApiError(400, 'Bad', {}, 'bad_request')],
    ['an expired session', 'failed', null, new ApiError(401, 'Sign in', {}, 'unauthorized')],
    ['an error without a code', 'failed', null, new ApiError(502, 'Bad gateway', {})],
    ['a lost connection', 'failed', null, new TypeError('Failed to fetch')],
  ])('on %s the change is %s', async (_name, status, reason, error) => {
    const outbox = queued('op', 'next');
    const outcomes = await outbox.replay(async (op) => {
      if (op.id === 'op') throw error;
    });
    expect(outcomes[0]).toEqual(
      status === 'rejected'
        ? { id: 'op', status, reason, message: error.message }
        : { id: 'op', status, message: error.message },
    );
    expect(stored().map((op) => op.id)).toEqual(status === 'rejected' ? [] : ['op', 'next']);
  });

  it('keeps the whole queue when the first operation fails without a code', async () => {
    const outbox = queued('a', 'b');
    await outbox.replay(async () => {
      throw new Error('');
    });
    expect(stored().map((op) => [op.id, op.attempts])).toEqual([
      ['a', 1],
      ['b', 0],
    ]);
  });

  it('passes the operation with its id for the idempotency key, one at a time', async () => {
    const outbox = queued('a', 'b');
    let inFlight = 0;
    const seen: string[] = [];
    const execute = async (op: OutboxOperation) => {
      inFlight += 1;
      expect(inFlight).toBe(1);
      seen.push(op.id);
      await Promise.resolve();
      inFlight -= 1;
    };
    const [first, second] = await Promise.all([outbox.replay(execute), outbox.replay(execute)]);
    expect(seen).toEqual(['a', 'b']);
    expect(first).toHaveLength(2);
    expect(second).toEqual([]);
  });

  it('drops an operation recorded as applied as a duplicate without sending it', async () => {
    localStorage.setItem(OUTBOX_APPLIED_KEY, JSON.stringify(['a']));
    localStorage.setItem(
      OUTBOX_QUEUE_KEY,
      JSON.stringify([
        { id: 'a', kind: 'log_entry', payload: {}, createdAt: 'x', attempts: 0 },
        { id: 'b', kind: 'log_entry', payload: {}, createdAt: 'x', attempts: 0 },
      ]),
    );
    const execute = vi.fn(async (_op: OutboxOperation) => undefined);
    const outbox = new Outbox();
    await outbox.replay(execute);
    expect(execute.mock.calls.map(([op]) => op.id)).toEqual(['b']);
    expect(applied()).toEqual(['a', 'b']);
  });

  it('keeps the last 500 applied ids', async () => {
    localStorage.setItem(
      OUTBOX_APPLIED_KEY,
      JSON.stringify(Array.from({ length: 500 }, (_, i) => `old-${i}`)),
    );
    const outbox = queued('new');
    await outbox.replay(async () => undefined);
    expect(applied()).toHaveLength(500);
    expect(applied()[0]).toBe('old-1');
    expect(applied().at(-1)).toBe('new');
  });
});

describe('damaged storage', () => {
  it.each([
    ['not JSON', '{oops'],
    ['not a list', '{"id":"a"}'],
  ])('resets a queue that is %s', (_name, value) => {
    localStorage.setItem(OUTBOX_QUEUE_KEY, value);
    expect(new Outbox().size).toBe(0);
    expect(stored()).toEqual([]);
  });

  it('drops malformed and repeated operations so nothing is sent twice', async () => {
    localStorage.setItem(
      OUTBOX_QUEUE_KEY,
      JSON.stringify([
        { id: 'a', kind: 'log_entry', payload: {}, createdAt: 'x', attempts: 'many' },
        { id: 'a', kind: 'log_entry', payload: {}, createdAt: 'x', attempts: 0 },
        { id: 'b', kind: 'drop_tables', payload: {} },
        { id: 'c', kind: 'timer_stop', payload: null },
        null,
        { id: 'd', kind: 'timer_stop', payload: {}, attempts: -4 },
      ]),
    );
    localStorage.setItem(OUTBOX_APPLIED_KEY, JSON.stringify([1, 'x']));
    const execute = vi.fn(async () => undefined);
    const outbox = new Outbox();
    expect(outbox.operations.map((op) => [op.id, op.attempts])).toEqual([
      ['a', 0],
      ['d', 0],
    ]);
    await outbox.replay(execute);
    expect(execute).toHaveBeenCalledTimes(2);
    expect(applied()).toEqual(['x', 'a', 'd']);
  });
});

describe('sync status', () => {
  const base = { online: true, queueSize: 0, replaying: false, outcomes: [] };
  const rejected = (message: string) =>
    ({ id: message, status: 'rejected', reason: null, message }) as const;
  it.each([
    ['synced', base, 'Synced'],
    ['syncing one', { ...base, replaying: true, queueSize: 1 }, 'Syncing 1 change…'],
    ['syncing more', { ...base, replaying: true, queueSize: 3 }, 'Syncing 3 changes…'],
    ['offline', { ...base, online: false }, 'Offline'],
    ['offline queued', { ...base, online: false, queueSize: 1 }, 'Offline — 1 change queued'],
    ['queued while online', { ...base, queueSize: 2 }, 'Offline — 2 changes queued'],
    [
      'one rejected',
      { ...base, replaying: true, outcomes: [rejected('Locked')] },
      "1 change couldn't sync: Locked",
    ],
    [
      'two rejected',
      { ...base, outcomes: [rejected('A'), rejected('B')] },
      "2 changes couldn't sync",
    ],
  ])('%s', (_name, state, text) => {
    expect(syncStatus(state).text).toBe(text);
  });
});
