import { describe, expect, it, vi } from 'vitest';
import {
  RECOVERY_KEY_PREFIX,
  fnv1a,
  installChunkRecovery,
  recoverFromChunkError,
} from './chunkRecovery';

describe('fnv1a', () => {
  it.each([
    ['', 'ztntfp'],
    ['a', '1r9wi7g'],
    ['foobar', '1h5yxyg'],
    // A code unit above 255 is XORed in whole, not as its UTF-8 bytes.
    ['€', '1ayipmz'],
  ])('hashes %j to %s', (text, expected) => {
    expect(fnv1a(text)).toBe(expected);
  });
});

describe('chunk-load recovery', () => {
  const FETCH_FAILURE =
    'Failed to fetch dynamically imported module: https://x/assets/DayPage-abc.js';

  function environment(start = 1_700_000_000_000) {
    let now = start;
    return {
      reload: vi.fn(),
      now: () => now,
      advance: (ms: number) => {
        now += ms;
      },
    };
  }

  it.each([
    ['Failed to fetch dynamically imported module: /a.js', true],
    ['Importing a module script failed.', true],
    ['error loading dynamically imported module', true],
    ['Loading chunk day-page_2 failed.', true],
    ['ChunkLoadError: boom', true],
    ['Unable to preload CSS for /assets/a.css', true],
    ['Loading chunk  failed', false],
    ['Cannot read properties of undefined', false],
  ])('treats %j as a chunk failure: %s', (message, reloads) => {
    const env = environment();
    expect(recoverFromChunkError(new Error(message), env)).toBe(reloads);
    expect(env.reload).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });

  it('stores the reload time under the hashed key', () => {
    const env = environment();
    recoverFromChunkError(FETCH_FAILURE, env);
    expect(sessionStorage.getItem(`${RECOVERY_KEY_PREFIX}90ikud`)).toBe(String(env.now()));
  });

  it('reloads once per message per five minutes, and separately per message', () => {
    const env = environment();
    expect(recoverFromChunkError(new Error(FETCH_FAILURE), env)).toBe(true);
    env.advance(60_000);
    expect(recoverFromChunkError(new Error(FETCH_FAILURE), env)).toBe(false);
    expect(recoverFromChunkError(new Error('ChunkLoadError: other'), env)).toBe(true);
    env.advance(240_000);
    expect(recoverFromChunkError(new Error(FETCH_FAILURE), env)).toBe(true);
    expect(env.reload).toHaveBeenCalledTimes(3);
  });

  it('ignores a corrupt stored time and gives up when storage fails', () => {
    const env = environment();
    sessionStorage.setItem(RECOVERY_KEY_PREFIX + fnv1a(FETCH_FAILURE), 'not a number');
    expect(recoverFromChunkError(FETCH_FAILURE, env)).toBe(true);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(recoverFromChunkError('ChunkLoadError: other', env)).toBe(false);
  });

  it('cancels the preload failure event only when it reloads', () => {
    const env = environment();
    const stop = installChunkRecovery(env);
    const fire = (payload: unknown) => {
      const event = new Event('vite:preloadError', { cancelable: true }) as Event & {
        payload?: unknown;
      };
      event.payload = payload;
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(fire(new Error(FETCH_FAILURE))).toBe(true);
    expect(fire(new Error(FETCH_FAILURE))).toBe(false);
    expect(fire(new Error('TypeError: x is undefined'))).toBe(false);
    stop();
  });
});
