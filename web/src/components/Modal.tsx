import { useId, useLayoutEffect, useRef, type ReactNode } from 'react';
import { focusableWithin, lockScroll, trapTab } from '../lib/focus';
import './modal.css';

export interface ModalProps {
  title: ReactNode;
  onClose: () => void;
  children: ReactNode;
  /** Returning false keeps the dialog open (for example while saving). */
  onEscape?: () => boolean | void;
  className?: string;
  describedBy?: string;
  size?: 'small' | 'medium' | 'large';
  hideTitle?: boolean;
}

/** A modal dialog: scroll lock, focus trap, Escape, backdrop click, focus return. */
export function Modal({
  title,
  onClose,
  children,
  onEscape,
  className,
  describedBy,
  size = 'medium',
  hideTitle,
}: ModalProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const closeRef = useRef(onClose);
  const escapeRef = useRef(onEscape);
  closeRef.current = onClose;
  escapeRef.current = onEscape;

  // Focus moves in the same commit that shows the dialog. A passive effect would run a
  // moment later, and a dialog whose module arrived after it was asked for would show
  // with focus still on whatever opened it.
  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const release = lockScroll();
    const dialog = dialogRef.current;
    if (dialog) {
      const preferred = dialog.querySelector<HTMLElement>('[data-autofocus], [autofocus]');
      (preferred ?? dialog).focus();
    }
    return () => {
      release();
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (event.key === 'Escape') {
      event.stopPropagation();
      event.preventDefault();
      if (escapeRef.current?.() === false) return;
      closeRef.current();
      return;
    }
    trapTab(event, dialog);
  };

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) closeRef.current();
      }}
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={describedBy}
        tabIndex={-1}
        className={`modal modal-${size}${className ? ` ${className}` : ''}`}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className={hideTitle ? 'visually-hidden' : 'modal-title'}>
          {title}
        </h2>
        {children}
      </div>
    </div>
  );
}

export { focusableWithin };
