import { useId, useState, type ReactNode } from 'react';
import { Modal } from './Modal';

export interface ConfirmDialogProps {
  title: string;
  body?: ReactNode;
  cancelLabel?: string;
  confirmLabel?: string;
  danger?: boolean;
  busy?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/**
 * Cancel (focused first unless the dialog marks a field to focus, so Enter never confirms
 * by accident), any steps in between such as "Back", and the confirming action, which
 * may submit the dialog's form.
 */
export function DialogActions({
  cancelLabel,
  confirmLabel,
  danger = false,
  busy,
  busyLabel = 'Working…',
  blocked = false,
  cancelDisabled = false,
  confirmType = 'button',
  between,
  onCancel,
  onConfirm,
}: {
  cancelLabel: string;
  confirmLabel: string;
  danger?: boolean;
  busy: boolean;
  busyLabel?: string;
  blocked?: boolean;
  cancelDisabled?: boolean;
  confirmType?: 'button' | 'submit';
  between?: ReactNode;
  onCancel: () => void;
  onConfirm?: () => void;
}) {
  return (
    <div className="modal-actions">
      <button
        type="button"
        className="button"
        data-autofocus
        disabled={cancelDisabled}
        onClick={onCancel}
      >
        {cancelLabel}
      </button>
      {between}
      <button
        type={confirmType}
        className={danger ? 'button button-danger' : 'button button-primary'}
        disabled={busy || blocked}
        onClick={onConfirm}
      >
        {busy ? busyLabel : confirmLabel}
      </button>
    </div>
  );
}

export function ConfirmDialog({
  title,
  body,
  cancelLabel = 'Cancel',
  confirmLabel = 'Delete',
  danger = true,
  busy = false,
  onCancel,
  onConfirm,
}: ConfirmDialogProps) {
  const bodyId = useId();
  return (
    <Modal title={title} onClose={onCancel} describedBy={body ? bodyId : undefined} size="small">
      {body ? (
        <div id={bodyId} className="modal-body">
          {body}
        </div>
      ) : null}
      <DialogActions
        cancelLabel={cancelLabel}
        confirmLabel={confirmLabel}
        danger={danger}
        busy={busy}
        onCancel={onCancel}
        onConfirm={onConfirm}
      />
    </Modal>
  );
}

export interface ActionDialogProps extends Omit<ConfirmDialogProps, 'onConfirm'> {
  inputLabel?: string;
  initialValue?: string;
  onConfirm: (value: string) => void;
}

/** A confirmation with an optional text field; confirm waits for non-blank input. */
export function ActionDialog({
  inputLabel,
  initialValue = '',
  onConfirm,
  ...rest
}: ActionDialogProps) {
  const [value, setValue] = useState(initialValue);
  const inputId = useId();
  const blank = inputLabel !== undefined && value.trim() === '';
  const {
    title,
    body,
    cancelLabel = 'Cancel',
    confirmLabel = 'Delete',
    danger = true,
    busy = false,
    onCancel,
  } = rest;
  return (
    <Modal title={title} onClose={onCancel} size="small">
      {body ? <div className="modal-body">{body}</div> : null}
      {inputLabel !== undefined ? (
        <div className="field">
          <label htmlFor={inputId}>{inputLabel}</label>
          <input id={inputId} value={value} onChange={(event) => setValue(event.target.value)} />
        </div>
      ) : null}
      <DialogActions
        cancelLabel={cancelLabel}
        confirmLabel={confirmLabel}
        danger={danger}
        busy={busy}
        blocked={blank}
        onCancel={onCancel}
        onConfirm={() => onConfirm(value)}
      />
    </Modal>
  );
}

export function SecretDialog({
  title,
  value,
  onDone,
}: {
  title: string;
  value: string;
  onDone: () => void;
}) {
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  const copyValue = async () => {
    try {
      await navigator.clipboard.writeText(value);
      setCopy('copied');
    } catch {
      setCopy('failed');
    }
  };
  return (
    <Modal title={title} onClose={onDone}>
      <p className="modal-body">
        Copy this value now. For security, Quillet will not show it again after you close this
        dialog.
      </p>
      <input
        className="secret-value"
        readOnly
        value={value}
        aria-label="Secret value"
        onFocus={(e) => e.target.select()}
      />
      {copy === 'failed' ? (
        <p role="alert" className="field-error">
          Automatic copy was unavailable. Select the value above and copy it manually.
        </p>
      ) : null}
      <div className="modal-actions">
        <button type="button" className="button" onClick={() => void copyValue()}>
          {copy === 'copied' ? 'Copied' : 'Copy to clipboard'}
        </button>
        <button type="button" className="button button-primary" data-autofocus onClick={onDone}>
          Done
        </button>
      </div>
    </Modal>
  );
}
