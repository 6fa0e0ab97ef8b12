import { describe, expect, it, vi } from 'vitest';
import {
  CHECK_INTERVAL_MS,
  POSTPONE_MS,
  UpdateController,
  checkForUpdateManually,
  downloadPercent,
  type ProgressEvent,
  type UpdaterPlatform,
} from './updater';

const START = 1_800_000_000_000;

/** A platform with a hand-driven clock and an update feed the test controls. */
function fakePlatform(answer: { version: string | null } | null = { version: '1.2.3' }) {
  let now = START;
  const timers: { at: number; fn: () => void; every?: number; id: number }[] = [];
  let nextId = 1;
  const platform: UpdaterPlatform & { advance(ms: number): Promise<void> } = {
    now: () => now,
    setTimeout: (fn, ms) => {
      timers.push({ at: now + ms, fn, id: nextId });
      return nextId++;
    },
    clearTimeout: (id) => {
      const index = timers.findIndex((t) => t.id === id);
      if (index >= 0) timers.splice(index, 1);
    },
    setInterval: (fn, ms) => {
      timers.push({ at: now + ms, fn, every: ms, id: nextId });
      return nextId++;
    },
    clearInterval: (id) => platform.clearTimeout(id),
    check: vi.fn(async () => answer),
    downloadAndInstall: vi.fn(async (_progress: (event: ProgressEvent) => void) => undefined),
    restart: vi.fn(async () => undefined),
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        now = due.at;
        if (due.every) due.at += due.every;
        else timers.splice(timers.indexOf(due), 1);
        due.fn();
        await Promise.resolve();
      }
      now = end;
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
  return platform;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('automatic update prompt', () => {
  it('skips the check on mount after a recent check and checks on the first hourly tick', async () => {
    localStorage.setItem('hl_companion_update_last_check', String(START - 59 * 60_000));
    const platform = fakePlatform(null);
    const controller = new UpdateController(platform);
    controller.start();
    await settle();
    expect(platform.check).not.toHaveBeenCalled();
    await platform.advance(CHECK_INTERVAL_MS);
    expect(platform.check).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('hl_companion_update_last_check')).toBe(
      String(START + CHECK_INTERVAL_MS),
    );
    controller.dispose();
  });

  it('opens the prompt when an update is found and nothing is scheduled', async () => {
    const platform = fakePlatform();
    const controller = new UpdateController(platform, 'macos-universal');
    controller.start();
    await settle();
    expect(platform.check).toHaveBeenCalledWith('macos-universal');
    expect(controller.snapshot()).toEqual({
      state: { kind: 'available', version: '1.2.3' },
      promptOpen: true,
    });
    controller.dispose();
  });

  it('schedules a postponed install instead of prompting', async () => {
    localStorage.setItem('hl_companion_update_auto_at', String(START + 2 * 3_600_000));
    const platform = fakePlatform();
    const controller = new UpdateController(platform);
    controller.start();
    await settle();
    expect(controller.snapshot().promptOpen).toBe(false);
    await platform.advance(2 * 3_600_000 - 1);
    expect(platform.downloadAndInstall).not.toHaveBeenCalled();
    await platform.advance(1);
    expect(platform.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(platform.restart).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('hl_companion_update_auto_at')).toBeNull();
    controller.dispose();
  });

  it('installs at once when the postponed time has passed', async () => {
    localStorage.setItem('hl_companion_update_auto_at', String(START - 1));
    const platform = fakePlatform();
    const controller = new UpdateController(platform);
    controller.start();
    await settle();
    expect(platform.downloadAndInstall).toHaveBeenCalledTimes(1);
    controller.dispose();
  });

  it('postpones by ten hours with "Later" and forgets with "Not now"', async () => {
    const platform = fakePlatform();
    const controller = new UpdateController(platform);
    controller.start();
    await settle();
    controller.later();
    expect(localStorage.getItem('hl_companion_update_auto_at')).toBe(String(START + POSTPONE_MS));
    expect(controller.snapshot().promptOpen).toBe(false);
    controller.notNow();
    expect(controller.snapshot().state.kind).toBe('idle');
    controller.dispose();
  });

  it('reports progress and a failed install', async () => {
    const platform = fakePlatform();
    const states: string[] = [];
    vi.mocked(platform.downloadAndInstall).mockImplementation(async (progress) => {
      progress({ event: 'started', contentLength: 200 });
      progress({ event: 'progress', chunkLength: 50 });
      states.push(JSON.stringify(controller.snapshot().state));
      throw new Error('disk full');
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const controller = new UpdateController(platform);
    controller.start();
    await settle();
    await controller.install();
    expect(states).toEqual([
      '{"kind":"downloading","version":"1.2.3","downloaded":50,"total":200}',
    ]);
    expect(controller.snapshot().state).toEqual({
      kind: 'error',
      message: 'Update failed to install.',
      version: '1.2.3',
    });
    expect(console.error).toHaveBeenCalledWith('[updater] install failed', expect.any(Error));
    controller.dispose();
  });

  it('returns to idle when a check fails and stores nothing', async () => {
    const platform = fakePlatform();
    vi.mocked(platform.check).mockRejectedValue('offline');
    const controller = new UpdateController(platform);
    controller.start();
    await settle();
    expect(controller.snapshot().state.kind).toBe('idle');
    expect(localStorage.getItem('hl_companion_update_last_check')).toBeNull();
    controller.dispose();
  });
});

describe('update helpers', () => {
  it.each([
    [50, 200, 25],
    [10, 0, 0],
    [10, Number.NaN, 0],
    [300, 200, 100],
    [1, 3, 33],
  ])('downloaded %d of %d is %d%%', (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });

  it('answers the manual check in its three forms', async () => {
    expect(await checkForUpdateManually(fakePlatform(null))).toEqual({ kind: 'up-to-date' });
    expect(await checkForUpdateManually(fakePlatform())).toMatchObject({
      kind: 'available',
      version: '1.2.3',
    });
    const failing = fakePlatform();
    vi.mocked(failing.check).mockRejectedValue(new Error(''));
    expect(await checkForUpdateManually(failing)).toEqual({
      kind: 'error',
      message: 'Could not check for updates. Please try again.',
    });
  });
});
