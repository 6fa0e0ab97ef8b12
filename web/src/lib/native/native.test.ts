import { describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../test/bridge';
import {
  currentSurface,
  invokeAction,
  invokeQuery,
  isInDesktopShell,
  listenNative,
} from './bridge';
import {
  changeIdleMinutes,
  readDisplayedFavourites,
  readIdleMinutes,
  readShortcut,
  readVisibility,
  syncNativeSettings,
  writeDisplayedFavourites,
} from './preferences';

describe('shell detection and surfaces', () => {
  it.each([
    [false, 'Mozilla/5.0 (Windows NT 10.0)', 'web-compact'],
    [true, 'Mozilla/5.0 (Windows NT 10.0)', 'desktop-popover'],
    [true, 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 'mobile-app'],
    [true, 'Mozilla/5.0 (Linux; Android 14)', 'mobile-app'],
  ])('in shell %s with %s is %s', (inShell, agent, name) => {
    if (inShell) installBridge();
    expect(isInDesktopShell()).toBe(inShell);
    expect(currentSurface(agent).name).toBe(name);
  });

  it('contains every failure in the wrappers', async () => {
    expect(await invokeAction('x')).toBe(false);
    expect(await invokeQuery('x')).toBeNull();
    installBridge({ invoke: vi.fn(() => Promise.reject('Unknown command')) });
    expect(await invokeAction('x')).toBe(false);
    expect(await invokeQuery('x')).toBeNull();
  });

  it('ends a subscription that is set up after it was ended', async () => {
    const unlisten = vi.fn();
    let resolve: (stop: () => void) => void = () => undefined;
    installBridge({ listen: vi.fn(() => new Promise<() => void>((r) => (resolve = r))) });
    const stop = listenNative('tray-toggle-timer', () => undefined);
    stop();
    resolve(unlisten);
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalledTimes(1));
  });
});

describe('desktop preferences', () => {
  it.each<[string, Record<string, string>, number]>([
    ['a value above the range', { hl_companion_idle_minutes: '90' }, 60],
    ['a fraction', { hl_companion_idle_minutes: '2.6' }, 3],
    ['a negative value', { hl_companion_idle_minutes: '-4' }, 0],
    ['the older flag off', { hl_companion_idle_detection: 'false' }, 0],
    ['the older flag on', { hl_companion_idle_detection: 'true' }, 5],
    ['nothing', {}, 5],
    ['text', { hl_companion_idle_minutes: '"ten"' }, 5],
    ['broken JSON', { hl_companion_idle_minutes: '{' }, 5],
  ])('reads idle minutes from %s', (_name, stored, minutes) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(readIdleMinutes()).toBe(minutes);
  });

  it('falls back for visibility, shortcut and favourites', () => {
    localStorage.setItem('hl_companion_visibility', '"dock"');
    localStorage.setItem('hl_companion_shortcut', '42');
    localStorage.setItem('hl_companion_displayed_favourites', '["a", 1, "b", "c", "d"]');
    expect(readVisibility()).toBe('both');
    expect(readShortcut()).toMatch(/^(Ctrl|Command)\+Shift\+T$/);
    expect(readDisplayedFavourites()).toEqual(['a', 'b', 'c']);
    localStorage.setItem('hl_companion_displayed_favourites', '{"a":1}');
    expect(readDisplayedFavourites()).toBeNull();
    writeDisplayedFavourites(['x', 'x', 'y', 'z', 'w']);
    expect(localStorage.getItem('hl_companion_displayed_favourites')).toBe('["x","y","z"]');
  });

  it('pushes the stored settings in order and enables start at login only once', () => {
    const bridge = installBridge();
    localStorage.setItem('hl_companion_idle_minutes', '90');
    localStorage.setItem('hl_companion_visibility', '"system_tray"');
    syncNativeSettings();
    expect(vi.mocked(bridge.invoke).mock.calls).toEqual([
      ['idle_set_threshold', { minutes: 60 }],
      ['set_visibility_mode', { mode: 'system_tray' }],
      ['set_global_shortcut', { shortcut: readShortcut() }],
      ['autostart:enable', undefined],
    ]);
    vi.mocked(bridge.invoke).mockClear();
    syncNativeSettings();
    expect(vi.mocked(bridge.invoke).mock.calls.map(([name]) => name)).not.toContain(
      'autostart:enable',
    );
  });

  it('stores a changed setting only when the shell accepted it', async () => {
    installBridge({ invoke: vi.fn(() => Promise.reject('Shortcut unavailable')) });
    expect(await changeIdleMinutes(12)).toBe(false);
    expect(localStorage.getItem('hl_companion_idle_minutes')).toBeNull();
    installBridge();
    expect(await changeIdleMinutes(12.4)).toBe(true);
    expect(localStorage.getItem('hl_companion_idle_minutes')).toBe('12');
  });
});
