import { renewSession, request } from '../api/client';
import { getActiveTokenProvider } from './providers';
import { retryUntilReachable, stopRetrying } from './reachability';
import { clearSession, hasSession } from './store';

/**
 * Start-up restore: a renewal through the active provider. A refusal leaves the
 * user signed out; no answer keeps the stored tokens and tries again until the
 * service answers, when the restored session takes the user in.
 */
export async function restoreSession(): Promise<boolean> {
  const outcome = await renewSession();
  if (outcome === 'unreachable') retryUntilReachable(renewSession);
  return outcome === 'renewed';
}

export async function signOut(): Promise<void> {
  // A renewal still being retried must not sign the user back in.
  stopRetrying();
  if (hasSession()) {
    await request<void>('/auth/logout', { method: 'POST' }).catch(() => undefined);
  }
  try {
    await getActiveTokenProvider().clear();
  } catch {
    // The stored session below is cleared whatever the provider says.
  }
  // Clearing the session also empties the cache of service data.
  clearSession();
}
