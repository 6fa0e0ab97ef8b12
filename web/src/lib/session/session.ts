import { request } from '../api/client';
import { getActiveTokenProvider } from './providers';
import { clearSession, hasSession, saveSession } from './store';

/** Start-up restore: a refresh through the active provider; any failure leaves the user signed out. */
export async function restoreSession(): Promise<boolean> {
  try {
    const grant = await getActiveTokenProvider().refresh();
    if (!grant) return false;
    saveSession(grant.accessToken, grant.user, grant.org);
    return true;
  } catch {
    return false;
  }
}

export async function signOut(): Promise<void> {
  if (hasSession()) {
    await request('/auth/logout', { method: 'POST' }).catch(() => undefined);
  }
  try {
    await getActiveTokenProvider().clear();
  } catch {
    // The stored session below is cleared whatever the provider says.
  }
  clearSession();
}
