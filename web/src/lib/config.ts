const DEFAULT_ORIGIN = 'https://time.quillet.app';

function configuredOrigin(): string {
  const raw = (import.meta.env.VITE_API_ORIGIN as string | undefined)?.trim();
  return (raw || DEFAULT_ORIGIN).replace(/\/+$/, '');
}

/** The service's origin, fixed at build time. */
export const API_ORIGIN = configuredOrigin();

/** Every operation path is appended to this base. */
export const API_BASE = `${API_ORIGIN}/api`;

/** Shown in the desktop "register first" message. */
export const SERVICE_WEB_HOST = (() => {
  try {
    return new URL(API_ORIGIN).host;
  } catch {
    return 'time.quillet.app';
  }
})();

export const PRIVACY_URL = 'https://quillet.app/privacy';
export const SUPPORT_URL = 'https://quillet.app/contact';
