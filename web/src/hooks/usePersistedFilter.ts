import { useCallback, useState } from 'react';
import { filterKey, readFilter, writeFilter } from '../lib/preferences/filters';
import { useSession } from '../lib/session/useSession';

/** A page filter remembered per organisation and user; invalid stored values give the default. */
export function usePersistedFilter<T>(
  name: string,
  validate: (value: unknown) => value is T,
  fallback: T,
) {
  const session = useSession();
  const key = filterKey(session?.org.id, session?.user.id, name);
  const [state, setState] = useState(() => ({ key, value: readFilter(key, validate, fallback) }));
  const value = state.key === key ? state.value : readFilter(key, validate, fallback);
  const change = useCallback(
    (next: T) => {
      writeFilter(key, next);
      setState({ key, value: next });
    },
    [key],
  );
  return [value, change] as const;
}
