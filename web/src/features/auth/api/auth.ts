import { request } from '../../../lib/api/client';
import { onSessionCleared } from '../../../lib/session/store';

export interface CurrentUserFlags {
  isPlatformAdmin: boolean;
}

let flags: Promise<CurrentUserFlags> | null = null;
onSessionCleared(() => {
  flags = null;
});

/** Shared per page load; a failure is forgotten so the next caller tries again. */
export function getCurrentUserFlags(): Promise<CurrentUserFlags> {
  if (!flags) {
    const pending = request<{ isPlatformAdmin?: unknown }>('/auth/me').then((me) => ({
      isPlatformAdmin: me?.isPlatformAdmin === true,
    }));
    flags = pending;
    pending.catch(() => {
      if (flags === pending) flags = null;
    });
  }
  return flags;
}

export function logout(): Promise<void> {
  return request<void>('/auth/logout', { method: 'POST' });
}

export interface SignedInApp {
  id: string;
  client: 'desktop' | 'ios' | 'android';
  deviceName: string | null;
  createdAt: string;
}

export function listSignedInApps(): Promise<{ sessions: SignedInApp[] }> {
  return request('/auth/sessions');
}

export function signOutApp(sessionId: string): Promise<void> {
  return request(`/auth/sessions/${encodeURIComponent(sessionId)}`, { method: 'DELETE' });
}
