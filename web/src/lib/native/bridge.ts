// The desktop shell injects `window.__QUILLET_NATIVE__` before any script runs.
// Everything here is a no-op in a plain browser, and every shell failure is
// contained so that a missing or broken command never breaks a page.

export interface NativeBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  platform?: string;
}

declare global {
  interface Window {
    __QUILLET_NATIVE__?: NativeBridge;
  }
}

/** Checked on every call: tests and the shell may install the object late. */
export function nativeBridge(): NativeBridge | null {
  if (typeof window === 'undefined') return null;
  const bridge = window.__QUILLET_NATIVE__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : null;
}

export function isInDesktopShell(): boolean {
  return nativeBridge() !== null;
}

export type ClientKind = 'desktop' | 'ios' | 'android';

export function clientKind(userAgent: string = navigator.userAgent): ClientKind {
  if (/android/i.test(userAgent)) return 'android';
  if (/iphone|ipad|ipod/i.test(userAgent)) return 'ios';
  return 'desktop';
}

export type SurfaceName = 'desktop-popover' | 'mobile-app' | 'web-compact';

export interface Surface {
  name: SurfaceName;
  desktopChrome: boolean;
  desktopPreferences: boolean;
  desktopUpdater: boolean;
  idleDetection: boolean;
  mobileTimerNotifications: boolean;
  fullAppLink: boolean;
}

export function currentSurface(userAgent: string = navigator.userAgent): Surface {
  if (!isInDesktopShell()) {
    return {
      name: 'web-compact',
      desktopChrome: false,
      desktopPreferences: false,
      desktopUpdater: false,
      idleDetection: false,
      mobileTimerNotifications: false,
      fullAppLink: true,
    };
  }
  const desktop = clientKind(userAgent) === 'desktop';
  return {
    name: desktop ? 'desktop-popover' : 'mobile-app',
    desktopChrome: desktop,
    desktopPreferences: desktop,
    desktopUpdater: desktop,
    idleDetection: desktop,
    mobileTimerNotifications: !desktop,
    fullAppLink: desktop,
  };
}

/** Sends a command and forgets it; used by the start-up sync. */
export function invokeQuietly(command: string, args?: Record<string, unknown>): void {
  const bridge = nativeBridge();
  if (!bridge) return;
  try {
    bridge.invoke(command, args).catch(() => undefined);
  } catch {
    // A synchronous throw from the bridge is contained like a rejection.
  }
}

/** True when the command succeeded. */
export async function invokeAction(
  command: string,
  args?: Record<string, unknown>,
): Promise<boolean> {
  const bridge = nativeBridge();
  if (!bridge) return false;
  try {
    await bridge.invoke(command, args);
    return true;
  } catch {
    return false;
  }
}

/** The command's result, or null on failure or outside the shell. */
export async function invokeQuery<T>(
  command: string,
  args?: Record<string, unknown>,
): Promise<T | null> {
  const bridge = nativeBridge();
  if (!bridge) return null;
  try {
    return ((await bridge.invoke(command, args)) ?? null) as T | null;
  } catch {
    return null;
  }
}

/** Like `invokeQuery` but lets the caller see the shell's error text. */
export async function invokeStrict<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) throw new Error('Not running in the desktop app');
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (error) {
    throw error instanceof Error
      ? error
      : new Error(typeof error === 'string' ? error : String(error));
  }
}

/**
 * Subscribes to a shell event. The returned function ends the subscription,
 * also when it is called before the shell has finished setting it up.
 */
export function listenNative(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = nativeBridge();
  if (!bridge) return () => undefined;
  let ended = false;
  let unlisten: (() => void) | null = null;
  const end = () => {
    ended = true;
    if (unlisten) {
      const stop = unlisten;
      unlisten = null;
      try {
        stop();
      } catch {
        // Ending twice or after the shell went away is harmless.
      }
    }
  };
  let subscription: Promise<() => void>;
  try {
    subscription = Promise.resolve(bridge.listen(event, (payload) => !ended && handler(payload)));
  } catch {
    return end;
  }
  subscription
    .then((stop) => {
      unlisten = stop;
      if (ended) end();
    })
    .catch(() => undefined);
  return end;
}

/** Like `listenNative` but reports whether the subscription could be made. */
export async function listenNativeStrict(
  event: string,
  handler: (payload: unknown) => void,
): Promise<() => void> {
  const bridge = nativeBridge();
  if (!bridge) throw new Error('Not running in the desktop app');
  return bridge.listen(event, handler);
}

/** Opens an address in the system browser, or a new tab in a browser. */
export async function openExternal(url: string): Promise<boolean> {
  if (isInDesktopShell()) return invokeAction('opener:open_url', { url });
  // With noopener the browser returns no handle, so success cannot be observed.
  window.open(url, '_blank', 'noopener,noreferrer');
  return true;
}

export function signalFrontendReady(): void {
  invokeQuietly('frontend_ready');
}
