import { sanitiseFrom } from '../../lib/navigation';
import { readText, removeKey, writeText } from '../../lib/storage';

// The service always lands a browser sign-in on "/day"; the page the user asked
// for is remembered for this tab only and taken once.
const RETURN_KEY = 'hl_login_return';

export function rememberReturnPath(from: string): void {
  writeText(RETURN_KEY, sanitiseFrom(from), 'session');
}

export function takeReturnPath(): string | null {
  const stored = readText(RETURN_KEY, 'session');
  if (stored === null) return null;
  removeKey(RETURN_KEY, 'session');
  return sanitiseFrom(stored);
}
