import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

export interface CurrentUserFlags {
  isPlatformAdmin: boolean;
}

export async function getCurrentUserFlags(): Promise<CurrentUserFlags> {
  const me = await request<{ isPlatformAdmin?: unknown }>('/auth/me');
  return { isPlatformAdmin: me?.isPlatformAdmin === true };
}

/** Read once per page load; a failure is not kept, so the next reader tries again. */
export const currentUserFlagsQuery = queryOptions({
  queryKey: ['current-user-flags'] as const,
  queryFn: getCurrentUserFlags,
  staleTime: Infinity,
});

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
