import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { Outbox, syncStatus, type OutboxExecutor, type ReplayOutcome } from '../outbox';

/** The outbox, replayed on mount and whenever the browser is back online. */
export function useOutbox(execute: OutboxExecutor) {
  const outbox = useMemo(() => new Outbox(), []);
  const executeRef = useRef(execute);
  useEffect(() => {
    executeRef.current = execute;
  });
  const [outcomes, setOutcomes] = useState<ReplayOutcome[]>([]);
  const [online, setOnline] = useState(() => navigator.onLine !== false);
  const version = useSyncExternalStore(
    useCallback((listener) => outbox.subscribe(listener), [outbox]),
    () => `${outbox.size}:${outbox.isReplaying}`,
  );

  const replay = useCallback(async () => {
    if (outbox.size === 0) return;
    const result = await outbox.replay((operation) => executeRef.current(operation));
    if (result.length > 0) setOutcomes(result);
  }, [outbox]);

  useEffect(() => {
    void replay();
    const onOnline = () => {
      setOnline(true);
      void replay();
    };
    const onOffline = () => setOnline(false);
    window.addEventListener('online', onOnline);
    window.addEventListener('offline', onOffline);
    return () => {
      window.removeEventListener('online', onOnline);
      window.removeEventListener('offline', onOffline);
    };
  }, [replay]);

  const status = useMemo(
    () => syncStatus({ online, queueSize: outbox.size, replaying: outbox.isReplaying, outcomes }),
    // `version` changes whenever the queue or the replay state does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [online, outcomes, version, outbox],
  );
  const rejectedMessages = outcomes.flatMap((outcome) =>
    outcome.status === 'rejected' ? [outcome.message] : [],
  );

  return {
    outbox,
    status,
    rejectedMessages,
    clearOutcomes: () => setOutcomes([]),
    replay,
  };
}
