import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { GripVertical } from 'lucide-react';
import { reorderById } from '../rules';

export interface Reorderable {
  id: string;
  name: string;
}

/** Screen-reader texts of a move, by position from 1. */
const announce = {
  picked: (name: string, p: number, n: number) => `Picked up ${name}. Position ${p} of ${n}.`,
  moved: (name: string, p: number, n: number) => `Moved ${name}. Position ${p} of ${n}.`,
  dropped: (name: string, p: number, n: number) => `Dropped ${name}. Position ${p} of ${n}.`,
  cancelled: (name: string, p: number, n: number) =>
    `Reordering cancelled. ${name}. Position ${p} of ${n}.`,
};

export const REORDER_INSTRUCTIONS =
  'To reorder a phase, press Space. Use the arrow keys to move it, then press Space to drop or Escape to cancel.';

/**
 * Drag-and-drop ordering by pointer (the browser's own drag threshold) or by keyboard
 * (Space picks up, arrows move, Space drops, Escape puts it back). Every move goes
 * through reorder by id; the list reports the order it ends with.
 */
export function useReorder<T extends Reorderable>(
  items: readonly T[],
  onReorder: (next: T[]) => void,
  options: {
    disabled?: boolean;
    /** Called once a move ends with the order before it and the order it ends with. */
    onCommit?: (before: T[], after: T[], movedId: string) => void;
  } = {},
) {
  const { disabled = false, onCommit } = options;
  const instructionsId = useId();
  const [message, setMessage] = useState('');
  const [picked, setPicked] = useState<{ id: string; before: T[] } | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const handles = useRef(new Map<string, HTMLButtonElement>());
  const focusAfterMove = useRef<string | null>(null);
  const canReorder = !disabled && items.length >= 2;

  useEffect(() => {
    const id = focusAfterMove.current;
    if (!id) return;
    focusAfterMove.current = null;
    handles.current.get(id)?.focus();
  });

  const position = (list: readonly T[], id: string) => list.findIndex((item) => item.id === id) + 1;
  const nameOf = (id: string) => items.find((item) => item.id === id)?.name || 'phase';

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, id: string) => {
    if (!canReorder) return;
    const n = items.length;
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      if (picked) {
        setMessage(announce.dropped(nameOf(id), position(items, id), n));
        setPicked(null);
        onCommit?.(picked.before, [...items], id);
      } else {
        setPicked({ id, before: [...items] });
        setMessage(announce.picked(nameOf(id), position(items, id), n));
      }
      return;
    }
    if (!picked) return;
    if (event.key === 'Escape') {
      // The dialog around the list must not close on this Escape.
      event.preventDefault();
      event.stopPropagation();
      onReorder(picked.before);
      setMessage(announce.cancelled(nameOf(id), position(picked.before, id), n));
      focusAfterMove.current = id;
      setPicked(null);
      return;
    }
    const step = event.key === 'ArrowUp' || event.key === 'ArrowLeft' ? -1 : 0;
    const down = event.key === 'ArrowDown' || event.key === 'ArrowRight' ? 1 : 0;
    if (step === 0 && down === 0) return;
    event.preventDefault();
    const index = items.findIndex((item) => item.id === id);
    const target = items[index + step + down];
    if (!target) return;
    const next = reorderById(items, id, target.id);
    focusAfterMove.current = id;
    onReorder(next);
    setMessage(announce.moved(nameOf(id), position(next, id), n));
  };

  const handleProps = (item: T) => ({
    ref: (node: HTMLButtonElement | null) => {
      if (node) handles.current.set(item.id, node);
      else handles.current.delete(item.id);
    },
    type: 'button' as const,
    className: 'drag-handle',
    'aria-label': `Reorder ${item.name || 'phase'}`,
    'aria-describedby': instructionsId,
    'aria-pressed': picked?.id === item.id,
    'aria-disabled': !canReorder,
    title: canReorder
      ? 'Drag to reorder. Keyboard: Space, then arrow keys.'
      : 'Add another phase to enable reordering',
    onKeyDown: (event: KeyboardEvent<HTMLButtonElement>) => onKeyDown(event, item.id),
    onBlur: () => {
      // Leaving the handle mid-move keeps the order reached, as a drop would.
      if (picked?.id !== item.id || focusAfterMove.current) return;
      setPicked(null);
      onCommit?.(picked.before, [...items], item.id);
    },
    children: <GripVertical aria-hidden size={16} />,
  });

  const rowProps = (item: T) => ({
    draggable: canReorder,
    onDragStart: () => setDragging(item.id),
    onDragEnd: () => setDragging(null),
    onDragOver: (event: React.DragEvent) => {
      if (dragging) event.preventDefault();
    },
    onDrop: (event: React.DragEvent) => {
      event.preventDefault();
      if (!dragging) return;
      const next = reorderById(items, dragging, item.id);
      onReorder(next);
      onCommit?.([...items], next, dragging);
      setMessage(announce.dropped(nameOf(dragging), position(next, dragging), items.length));
      setDragging(null);
    },
  });

  const liveRegion = (
    <>
      <p id={instructionsId} className="visually-hidden">
        {REORDER_INSTRUCTIONS}
      </p>
      <p className="visually-hidden" aria-live="assertive">
        {message}
      </p>
    </>
  );

  return { handleProps, rowProps, liveRegion, pickedId: picked?.id ?? null };
}
