import { readJson, writeJson } from '../storage';
import { invokeAction, invokeQuietly } from './bridge';

export const IDLE_MINUTES_KEY = 'hl_companion_idle_minutes';
export const IDLE_DETECTION_KEY = 'hl_companion_idle_detection';
export const VISIBILITY_KEY = 'hl_companion_visibility';
export const SHORTCUT_KEY = 'hl_companion_shortcut';
export const DISPLAYED_FAVOURITES_KEY = 'hl_companion_displayed_favourites';
export const AUTOSTART_INITIALIZED_KEY = 'hl_companion_autostart_initialized';
export const UPDATE_LAST_CHECK_KEY = 'hl_companion_update_last_check';
export const UPDATE_AUTO_AT_KEY = 'hl_companion_update_auto_at';

export type VisibilityMode = 'taskbar' | 'system_tray' | 'both';
const VISIBILITY_MODES: readonly VisibilityMode[] = ['taskbar', 'system_tray', 'both'];

export function clampIdleMinutes(value: number): number {
  return Math.min(60, Math.max(0, Math.round(value)));
}

export function readIdleMinutes(): number {
  const stored = readJson(IDLE_MINUTES_KEY);
  if (typeof stored === 'number' && Number.isFinite(stored)) return clampIdleMinutes(stored);
  if (stored === undefined && readJson(IDLE_DETECTION_KEY) === false) return 0;
  return 5;
}

export function readVisibility(): VisibilityMode {
  const stored = readJson(VISIBILITY_KEY);
  return VISIBILITY_MODES.includes(stored as VisibilityMode) ? (stored as VisibilityMode) : 'both';
}

export function defaultShortcut(platform: string = navigator.platform ?? ''): string {
  return /mac/i.test(platform) ? 'Command+Shift+T' : 'Ctrl+Shift+T';
}

export function readShortcut(): string {
  const stored = readJson(SHORTCUT_KEY);
  return typeof stored === 'string' && stored.trim() && stored.length <= 100
    ? stored
    : defaultShortcut();
}

export function readDisplayedFavourites(): string[] | null {
  const stored = readJson(DISPLAYED_FAVOURITES_KEY);
  if (!Array.isArray(stored)) return null;
  return stored.filter((id): id is string => typeof id === 'string').slice(0, 3);
}

export function writeDisplayedFavourites(ids: readonly string[]): void {
  writeJson(DISPLAYED_FAVOURITES_KEY, [...new Set(ids)].slice(0, 3));
}

/** Pushes the stored preferences to the shell; it starts with its own defaults. */
export function syncNativeSettings(): void {
  invokeQuietly('idle_set_threshold', { minutes: readIdleMinutes() });
  invokeQuietly('set_visibility_mode', { mode: readVisibility() });
  invokeQuietly('set_global_shortcut', { shortcut: readShortcut() });
  if (readJson(AUTOSTART_INITIALIZED_KEY) !== true) {
    // Stored first so a later user choice is never overridden on the next start.
    writeJson(AUTOSTART_INITIALIZED_KEY, true);
    invokeQuietly('autostart:enable');
  }
}

/** Changes the shell setting first and stores the value only when it took. */
export async function changeIdleMinutes(minutes: number): Promise<boolean> {
  const value = clampIdleMinutes(minutes);
  const ok = await invokeAction('idle_set_threshold', { minutes: value });
  if (ok) writeJson(IDLE_MINUTES_KEY, value);
  return ok;
}

export async function changeVisibility(mode: VisibilityMode): Promise<boolean> {
  const ok = await invokeAction('set_visibility_mode', { mode });
  if (ok) writeJson(VISIBILITY_KEY, mode);
  return ok;
}

export async function changeShortcut(shortcut: string): Promise<boolean> {
  const ok = await invokeAction('set_global_shortcut', { shortcut });
  if (ok) writeJson(SHORTCUT_KEY, shortcut);
  return ok;
}

export async function changeStartAtLogin(enabled: boolean): Promise<boolean> {
  return invokeAction(enabled ? 'autostart:enable' : 'autostart:disable');
}
