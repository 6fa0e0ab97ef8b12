import { useSyncExternalStore } from 'react';
import { isServiceUnreachable, onReachabilityChange } from '../lib/session/reachability';
import { Banner } from './PageChrome';

export const OFFLINE_TEXT = 'You’re offline. Retrying…';

/** Shown while a session renewal got no answer; the session is kept meanwhile. */
export function OfflineBanner() {
  const offline = useSyncExternalStore(onReachabilityChange, isServiceUnreachable);
  if (!offline) return null;
  return <Banner variant="warning">{OFFLINE_TEXT}</Banner>;
}
