// Whether the service answered the last session renewal. While it has not, the
// stored tokens and session are kept and the renewal is tried again: after a
// pause, and at once when the browser reports it is back online.

export type RenewOutcome = 'renewed' | 'refused' | 'unreachable';

export const RENEW_RETRY_MS = 30_000;

let attempt: (() => Promise<RenewOutcome>) | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const listener of listeners) listener();
}

export function isServiceUnreachable(): boolean {
  return attempt !== null;
}

export function onReachabilityChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function schedule(): void {
  if (timer === null) timer = setTimeout(() => void retryNow(), RENEW_RETRY_MS);
}

async function retryNow(): Promise<void> {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  const retry = attempt;
  if (!retry) return;
  const outcome = await retry().catch((): RenewOutcome => 'unreachable');
  if (attempt !== retry) return;
  if (outcome === 'unreachable') schedule();
  else stopRetrying();
}

function onOnline(): void {
  void retryNow();
}

/** Enters the unreachable state (or stays in it) and renews with `retry` until it gets an answer. */
export function retryUntilReachable(retry: () => Promise<RenewOutcome>): void {
  const entering = attempt === null;
  attempt = retry;
  schedule();
  if (!entering) return;
  window.addEventListener('online', onOnline);
  notify();
}

/** Leaves the unreachable state: an answer came, or the session ended. */
export function stopRetrying(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (attempt === null) return;
  attempt = null;
  window.removeEventListener('online', onOnline);
  notify();
}
