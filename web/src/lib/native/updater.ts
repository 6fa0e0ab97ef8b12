import { readJson, removeKey, writeJson } from '../storage';
import { invokeStrict, listenNative } from './bridge';
import { UPDATE_AUTO_AT_KEY, UPDATE_LAST_CHECK_KEY } from './preferences';

export const CHECK_INTERVAL_MS = 3_600_000;
export const POSTPONE_MS = 36_000_000;

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; version: string | null }
  | { kind: 'downloading'; version: string | null; downloaded: number; total: number }
  | { kind: 'error'; message: string; version: string | null };

export type ProgressEvent =
  | { event: 'started'; contentLength: number | null }
  | { event: 'progress'; chunkLength: number }
  | { event: 'finished' };

/** The shell and the clock, injected so that schedules can be tested without waiting. */
export interface UpdaterPlatform {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  check(target: string | undefined): Promise<{ version: string | null } | null>;
  downloadAndInstall(onProgress: (event: ProgressEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

export function updateTarget(userAgent: string = navigator.userAgent): string | undefined {
  return /macos|macintosh/i.test(userAgent) ? 'macos-universal' : undefined;
}

export function downloadPercent(downloaded: number, total: number): number {
  if (!Number.isFinite(total) || total <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}

function storedTime(key: string): number | null {
  const value = readJson(key);
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function shellUpdaterPlatform(): UpdaterPlatform {
  return {
    now: () => Date.now(),
    setTimeout: (callback, ms) => window.setTimeout(callback, ms),
    clearTimeout: (handle) => window.clearTimeout(handle as number),
    setInterval: (callback, ms) => window.setInterval(callback, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
    async check(target) {
      const answer = await invokeStrict<unknown>('updater:check', target ? { target } : {});
      if (!answer || typeof answer !== 'object') return null;
      const version = (answer as { version?: unknown }).version;
      return { version: typeof version === 'string' && version ? version : null };
    },
    async downloadAndInstall(onProgress) {
      const stop = listenNative('updater:progress', (payload) =>
        onProgress(payload as ProgressEvent),
      );
      try {
        await invokeStrict('updater:download_and_install');
      } finally {
        stop();
      }
    },
    async restart() {
      await invokeStrict('process:restart');
    },
  };
}

/**
 * The automatic update prompt: an hourly check, a postponed install that
 * survives reloads, and a download with progress.
 */
export class UpdateController {
  private state: UpdateState = { kind: 'idle' };
  private promptOpen = false;
  private listeners = new Set<() => void>();
  private interval: unknown = null;
  private scheduled: unknown = null;
  private disposed = false;

  constructor(
    private readonly platform: UpdaterPlatform,
    private readonly target: string | undefined = undefined,
  ) {}

  private current: { state: UpdateState; promptOpen: boolean } = {
    state: this.state,
    promptOpen: false,
  };

  /** Stable between changes, as React's external-store hook requires. */
  snapshot(): { state: UpdateState; promptOpen: boolean } {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  start(): void {
    const last = storedTime(UPDATE_LAST_CHECK_KEY);
    if (last === null || this.platform.now() - last >= CHECK_INTERVAL_MS) void this.check();
    this.interval = this.platform.setInterval(() => void this.check(), CHECK_INTERVAL_MS);
  }

  dispose(): void {
    this.disposed = true;
    if (this.interval !== null) this.platform.clearInterval(this.interval);
    this.cancelSchedule();
    this.listeners.clear();
  }

  async check(): Promise<void> {
    if (this.state.kind !== 'idle' && this.state.kind !== 'error') return;
    this.set({ kind: 'checking' });
    try {
      const found = await this.platform.check(this.target);
      if (this.disposed) return;
      writeJson(UPDATE_LAST_CHECK_KEY, this.platform.now());
      if (found) this.enterAvailable(found.version);
      else this.set({ kind: 'idle' });
    } catch {
      if (!this.disposed) this.set({ kind: 'idle' });
    }
  }

  later(): void {
    const at = this.platform.now() + POSTPONE_MS;
    writeJson(UPDATE_AUTO_AT_KEY, at);
    this.promptOpen = false;
    this.schedule(POSTPONE_MS);
    this.emit();
  }

  notNow(): void {
    this.promptOpen = false;
    this.set({ kind: 'idle' });
  }

  async install(): Promise<void> {
    this.cancelSchedule();
    removeKey(UPDATE_AUTO_AT_KEY);
    const version =
      this.state.kind === 'available' ||
      this.state.kind === 'downloading' ||
      this.state.kind === 'error'
        ? this.state.version
        : null;
    let downloaded = 0;
    let total = 0;
    this.set({ kind: 'downloading', version, downloaded, total });
    try {
      await this.platform.downloadAndInstall((event) => {
        if (event.event === 'started') total = Number(event.contentLength ?? 0) || 0;
        if (event.event === 'progress') downloaded += Number(event.chunkLength) || 0;
        this.set({ kind: 'downloading', version, downloaded, total });
      });
      await this.platform.restart();
    } catch (error) {
      console.error('[updater] install failed', error);
      this.set({ kind: 'error', message: 'Update failed to install.', version });
    }
  }

  private enterAvailable(version: string | null): void {
    this.set({ kind: 'available', version });
    const autoAt = storedTime(UPDATE_AUTO_AT_KEY);
    if (autoAt === null) {
      this.promptOpen = true;
      this.emit();
    } else if (autoAt <= this.platform.now()) {
      void this.install();
    } else {
      this.schedule(autoAt - this.platform.now());
    }
  }

  private schedule(ms: number): void {
    this.cancelSchedule();
    this.scheduled = this.platform.setTimeout(() => {
      this.scheduled = null;
      void this.install();
    }, ms);
  }

  private cancelSchedule(): void {
    if (this.scheduled !== null) this.platform.clearTimeout(this.scheduled);
    this.scheduled = null;
  }

  private set(state: UpdateState): void {
    this.state = state;
    this.emit();
  }

  private emit(): void {
    this.current = { state: this.state, promptOpen: this.promptOpen };
    for (const listener of this.listeners) listener();
  }
}

export type ManualCheckResult =
  | { kind: 'up-to-date' }
  | { kind: 'available'; version: string | null; install: () => Promise<void> }
  | { kind: 'error'; message: string };

/** The companion settings panel's "check now". */
export async function checkForUpdateManually(
  platform: UpdaterPlatform = shellUpdaterPlatform(),
  target: string | undefined = updateTarget(),
): Promise<ManualCheckResult> {
  try {
    const found = await platform.check(target);
    if (!found) return { kind: 'up-to-date' };
    return {
      kind: 'available',
      version: found.version,
      install: async () => {
        await platform.downloadAndInstall(() => undefined);
        await platform.restart();
      },
    };
  } catch (error) {
    const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    return { kind: 'error', message: text || 'Could not check for updates. Please try again.' };
  }
}
