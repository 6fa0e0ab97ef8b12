import { useSyncExternalStore } from 'react';
import { readText } from '../storage';
import { ACCESS_TOKEN_KEY, ORG_KEY, USER_KEY, onSessionChanged, readSession } from './store';
import type { StoredSession } from './types';

let lastRaw = '';
let lastSession: StoredSession | null = null;

function snapshot(): StoredSession | null {
  const raw = [ACCESS_TOKEN_KEY, USER_KEY, ORG_KEY]
    .map((key) => readText(key) ?? '\u0000')
    .join('\u0001');
  if (raw !== lastRaw) {
    lastRaw = raw;
    lastSession = readSession();
  }
  return lastSession;
}

function subscribe(listener: () => void): () => void {
  const stop = onSessionChanged(listener);
  window.addEventListener('storage', listener);
  return () => {
    stop();
    window.removeEventListener('storage', listener);
  };
}

/** The stored session, re-read when it changes in this or another tab. */
export function useSession(): StoredSession | null {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
