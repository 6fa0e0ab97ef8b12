import { ApiError } from '../../lib/api/errors';
import { idempotencyKey } from '../../lib/api/client';
import { readJson, writeJson } from '../../lib/storage';
import { lockReasonForCode, LOCK_MESSAGES, type LockReason } from '../time/rules';

export const OUTBOX_QUEUE_KEY = 'hl_native_outbox_queue';
export const OUTBOX_APPLIED_KEY = 'hl_native_outbox_applied_ids';
const APPLIED_KEPT = 500;
export const SYNC_FAILED_MESSAGE = 'Sync failed — this change is still queued.';

/**
 * Refusals no retry can change, besides the lock codes: the row belongs to another
 * organisation, is not mapped, has no default activity, or is not this person's.
 */
const ROW_REFUSALS: ReadonlySet<string> = new Set([
  'ORG_MISMATCH',
  'NOT_ASSIGNED',
  'ROW_NOT_MAPPED',
  'NO_DEFAULT_TASK_TYPE',
  'ROW_ASSIGNED_TO_SOMEONE_ELSE',
]);

/**
 * Only a permanent refusal drops a queued change. The service puts a code on every
 * error, its own faults and unavailability included, so a code alone says nothing about
 * whether a later try can succeed.
 */
export function isPermanentRefusal(error: unknown): boolean {
  if (!(error instanceof ApiError) || typeof error.code !== 'string') return false;
  return lockReasonForCode(error.code) !== null || ROW_REFUSALS.has(error.code);
}

export type OutboxKind = 'timer_start' | 'timer_stop' | 'log_entry';
const KINDS: readonly OutboxKind[] = ['timer_start', 'timer_stop', 'log_entry'];

export interface OutboxOperation {
  id: string;
  kind: OutboxKind;
  payload: Record<string, unknown>;
  createdAt: string;
  attempts: number;
}

export type ReplayOutcome =
  | { id: string; status: 'applied' | 'duplicate' }
  | { id: string; status: 'rejected'; reason: LockReason | null; message: string }
  | { id: string; status: 'failed'; message: string };

export type OutboxExecutor = (operation: OutboxOperation) => Promise<unknown>;

function isOperation(value: unknown): value is OutboxOperation {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.id === 'string' &&
    record.id !== '' &&
    KINDS.includes(record.kind as OutboxKind) &&
    typeof record.payload === 'object' &&
    record.payload !== null &&
    !Array.isArray(record.payload)
  );
}

/**
 * Reads the stored queue. Anything unreadable is dropped rather than replayed, and an
 * id that appears twice or was already applied is kept once at most, so a damaged
 * store never sends the same change twice.
 */
function readQueue(applied: ReadonlySet<string>): OutboxOperation[] {
  const stored = readJson(OUTBOX_QUEUE_KEY);
  if (!Array.isArray(stored)) return [];
  const seen = new Set<string>();
  const queue: OutboxOperation[] = [];
  for (const item of stored) {
    if (!isOperation(item) || seen.has(item.id) || applied.has(item.id)) continue;
    seen.add(item.id);
    queue.push({
      id: item.id,
      kind: item.kind,
      payload: item.payload,
      createdAt: typeof item.createdAt === 'string' ? item.createdAt : new Date().toISOString(),
      attempts:
        typeof item.attempts === 'number' && Number.isFinite(item.attempts) && item.attempts >= 0
          ? Math.floor(item.attempts)
          : 0,
    });
  }
  return queue;
}

function readApplied(): string[] {
  const stored = readJson(OUTBOX_APPLIED_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.filter((id): id is string => typeof id === 'string').slice(-APPLIED_KEPT);
}

/** The companion's queue of row operations made while the service could not be reached. */
export class Outbox {
  private queue: OutboxOperation[];
  private applied: string[];
  private replaying = false;
  private listeners = new Set<() => void>();

  constructor() {
    this.applied = readApplied();
    this.queue = readQueue(new Set(this.applied));
    this.save();
  }

  get operations(): readonly OutboxOperation[] {
    return this.queue;
  }

  get size(): number {
    return this.queue.length;
  }

  get isReplaying(): boolean {
    return this.replaying;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  enqueueTimerStart(payload: Record<string, unknown>, id?: string): OutboxOperation {
    return this.enqueue('timer_start', payload, id);
  }

  enqueueTimerStop(payload: Record<string, unknown> = {}, id?: string): OutboxOperation {
    return this.enqueue('timer_stop', payload, id);
  }

  enqueueLogEntry(payload: Record<string, unknown>, id?: string): OutboxOperation {
    return this.enqueue('log_entry', payload, id);
  }

  private enqueue(
    kind: OutboxKind,
    payload: Record<string, unknown>,
    id: string = idempotencyKey(),
  ): OutboxOperation {
    const operation: OutboxOperation = {
      id,
      kind,
      payload,
      createdAt: new Date().toISOString(),
      attempts: 0,
    };
    if (this.applied.includes(id)) return operation;
    const queued = this.queue.find((item) => item.id === id);
    if (queued) return queued;
    this.queue.push(operation);
    this.save();
    return operation;
  }

  /** Runs the queue in order, one at a time; stops at the first retryable failure. */
  async replay(execute: OutboxExecutor): Promise<ReplayOutcome[]> {
    if (this.replaying || this.queue.length === 0) return [];
    this.replaying = true;
    this.emit();
    const outcomes: ReplayOutcome[] = [];
    try {
      while (this.queue.length > 0) {
        const operation = this.queue[0] as OutboxOperation;
        if (this.applied.includes(operation.id)) {
          this.queue.shift();
          outcomes.push({ id: operation.id, status: 'duplicate' });
          this.save();
          continue;
        }
        try {
          await execute(operation);
          this.queue.shift();
          this.applied = [...this.applied, operation.id].slice(-APPLIED_KEPT);
          outcomes.push({ id: operation.id, status: 'applied' });
          this.save();
        } catch (error) {
          if (isPermanentRefusal(error)) {
            this.queue.shift();
            const reason = lockReasonForCode((error as ApiError).code);
            const message =
              (error instanceof Error && error.message) ||
              (reason ? LOCK_MESSAGES[reason] : SYNC_FAILED_MESSAGE);
            outcomes.push({ id: operation.id, status: 'rejected', reason, message });
            this.save();
            continue;
          }
          this.queue[0] = { ...operation, attempts: operation.attempts + 1 };
          outcomes.push({
            id: operation.id,
            status: 'failed',
            message: (error instanceof Error && error.message) || SYNC_FAILED_MESSAGE,
          });
          this.save();
          break;
        }
      }
    } finally {
      this.replaying = false;
      this.emit();
    }
    return outcomes;
  }

  private save(): void {
    writeJson(OUTBOX_QUEUE_KEY, this.queue);
    writeJson(OUTBOX_APPLIED_KEY, this.applied);
    this.emit();
  }

  private emit(): void {
    for (const listener of this.listeners) listener();
  }
}

export type SyncKind = 'synced' | 'syncing' | 'offline' | 'issues';

const changes = (count: number) => `${count} change${count === 1 ? '' : 's'}`;

export function syncStatus(state: {
  online: boolean;
  queueSize: number;
  replaying: boolean;
  outcomes: readonly ReplayOutcome[];
}): { kind: SyncKind; text: string } {
  const rejected = state.outcomes.filter(
    (outcome): outcome is Extract<ReplayOutcome, { status: 'rejected' }> =>
      outcome.status === 'rejected',
  );
  if (rejected.length === 1)
    return { kind: 'issues', text: `1 change couldn't sync: ${rejected[0]?.message ?? ''}` };
  if (rejected.length > 1)
    return { kind: 'issues', text: `${rejected.length} changes couldn't sync` };
  if (state.replaying) return { kind: 'syncing', text: `Syncing ${changes(state.queueSize)}…` };
  if (!state.online || state.queueSize > 0) {
    return {
      kind: 'offline',
      text: state.queueSize === 0 ? 'Offline' : `Offline — ${changes(state.queueSize)} queued`,
    };
  }
  return { kind: 'synced', text: 'Synced' };
}
