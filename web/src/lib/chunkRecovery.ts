export const RECOVERY_KEY_PREFIX = 'quillet:chunk-load-recovery:';
export const RECOVERY_WINDOW_MS = 300_000;

const CHUNK_FAILURE =
  /failed to fetch dynamically imported module|importing a module script failed|error loading dynamically imported module|loading chunk [\w-]+ failed|chunkloaderror|unable to preload css/i;

/** 32-bit FNV-1a over UTF-16 code units, unsigned, in base 36. */
export function fnv1a(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0).toString(36);
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return '';
}

export function isChunkLoadFailure(message: string): boolean {
  return CHUNK_FAILURE.test(message);
}

export interface RecoveryEnvironment {
  now(): number;
  reload(): void;
}

const browserEnvironment: RecoveryEnvironment = {
  now: () => Date.now(),
  reload: () => window.location.reload(),
};

let reloadPending = false;

/** True once recovery has asked for a reload in this page load. */
export function isReloadPending(): boolean {
  return reloadPending;
}

/** Reloads once per distinct chunk failure per 5 minutes; returns whether it reloaded. */
export function recoverFromChunkError(
  error: unknown,
  env: RecoveryEnvironment = browserEnvironment,
): boolean {
  const message = errorText(error);
  if (!isChunkLoadFailure(message)) return false;
  const key = RECOVERY_KEY_PREFIX + fnv1a(message);
  let last: number;
  try {
    last = Number(window.sessionStorage.getItem(key));
  } catch {
    return false;
  }
  const now = env.now();
  if (Number.isFinite(last) && last > 0 && now - last < RECOVERY_WINDOW_MS) return false;
  try {
    window.sessionStorage.setItem(key, String(now));
  } catch {
    return false;
  }
  reloadPending = true;
  env.reload();
  return true;
}

/** Vite raises a cancellable `vite:preloadError` when a page module's dependency fails. */
export function installChunkRecovery(env: RecoveryEnvironment = browserEnvironment): () => void {
  const listener = (event: Event) => {
    const payload = (event as Event & { payload?: unknown }).payload;
    if (recoverFromChunkError(payload, env)) event.preventDefault();
  };
  window.addEventListener('vite:preloadError', listener);
  return () => window.removeEventListener('vite:preloadError', listener);
}
