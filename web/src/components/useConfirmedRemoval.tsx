import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { errorMessage } from '../lib/api/errors';
import { ConfirmDialog } from './Dialogs';

export interface ConfirmedRemovalOptions<T> {
  title: (item: T) => string;
  body?: ReactNode;
  confirmLabel: string;
  /** Shown when the service gives no message of its own. */
  fallback: string;
  /** Removes the item and reloads what shows it; a rejection keeps the item. */
  remove: (item: T) => Promise<unknown>;
  /** Receives null when a removal starts and the message when it fails. */
  setError: (message: string | null) => void;
  /** Takes focus when the control that asked for the removal left with its row. */
  focusAfter?: RefObject<HTMLElement | null>;
}

/**
 * Remove-after-confirmation: `ask(item)` opens the dialog; confirming shows the busy
 * label, then closes it whatever the outcome, reporting a failure through `setError`.
 * Focus returns to the asking control, or to `focusAfter` when that control is gone.
 */
export function useConfirmedRemoval<T>(options: ConfirmedRemovalOptions<T>) {
  const [target, setTarget] = useState<T | null>(null);
  const [busy, setBusy] = useState(false);
  const [closed, setClosed] = useState(0);
  const opener = useRef<HTMLElement | null>(null);
  const latest = useRef(options);
  latest.current = options;

  useLayoutEffect(() => {
    if (closed === 0) return;
    const control = opener.current;
    if (control && !control.isConnected) latest.current.focusAfter?.current?.focus();
  }, [closed]);

  const ask = (item: T) => {
    opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setTarget(item);
  };

  const close = () => {
    setTarget(null);
    setClosed((count) => count + 1);
  };

  const confirm = async (item: T) => {
    const { remove, setError, fallback } = latest.current;
    setBusy(true);
    setError(null);
    try {
      await remove(item);
    } catch (failed) {
      setError(errorMessage(failed, fallback));
    } finally {
      setBusy(false);
      close();
    }
  };

  const dialog =
    target === null ? null : (
      <ConfirmDialog
        title={options.title(target)}
        body={options.body}
        confirmLabel={options.confirmLabel}
        busy={busy}
        onCancel={() => {
          if (!busy) close();
        }}
        onConfirm={() => void confirm(target)}
      />
    );

  return { ask, dialog, busy };
}
