import { useEffect, useState } from 'react';
import { ArrowDown, ArrowUp, Pencil, Trash2 } from 'lucide-react';
import { errorMessage } from '../../../lib/api/errors';
import { Modal } from '../../../components/Modal';
import { FormError } from '../../../components/FormError';
import {
  deleteFavourite,
  reorderFavourites,
  updateFavourite,
  type Favourite,
} from '../../time/api/timeEntries';
import { combinationText, favouriteDisplayLabel } from '../../time/rules';
import { moveItem } from '../rules';

export function ManageFavouritesDialog({
  favourites,
  onClose,
  onChanged,
}: {
  favourites: readonly Favourite[];
  onClose: () => void;
  /** Reloads favourites and recents after a change reached the service. */
  onChanged: () => Promise<unknown> | void;
}) {
  const [order, setOrder] = useState<Favourite[]>(() => [...favourites]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<{ id: string; text: string } | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  // The service's list replaces the one on screen whenever nothing is in flight.
  useEffect(() => {
    if (!busy) setOrder([...favourites]);
  }, [favourites, busy]);

  const run = async (action: () => Promise<unknown>, fallback: string, undo?: () => void) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      await onChanged();
      return true;
    } catch (failure) {
      // Put back in the same render as the message, so the two never disagree on screen.
      undo?.();
      setError(errorMessage(failure, fallback));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const move = (index: number, step: -1 | 1) => {
    const before = order;
    const next = moveItem(order, index, step);
    setOrder(next);
    void run(
      () => reorderFavourites(next.map((favourite) => favourite.id)),
      'Failed to reorder favourites',
      () => setOrder(before),
    );
  };

  const finishRename = async (favourite: Favourite, text: string) => {
    setRenaming(null);
    const trimmed = text.trim();
    const current = favourite.label.trim();
    if (trimmed === current) return;
    if (!trimmed && !current) return;
    await run(() => updateFavourite(favourite.id, trimmed), 'Failed to rename favourite');
  };

  const remove = async (id: string) => {
    if (await run(() => deleteFavourite(id), 'Failed to remove favourite')) setRemoving(null);
  };

  return (
    <Modal
      title="Manage favourites"
      onClose={onClose}
      onEscape={() => {
        if (!renaming) return true;
        setRenaming(null);
        return false;
      }}
    >
      {order.length === 0 ? (
        <p className="modal-body">No favourites yet — use “Save as favourite” to add one.</p>
      ) : (
        <ol className="favourite-list">
          {order.map((favourite, index) => {
            const label = favouriteDisplayLabel(favourite);
            const combination = combinationText(favourite);
            return (
              <li key={favourite.id} className="favourite-row">
                {renaming?.id === favourite.id ? (
                  <span className="favourite-rename">
                    <input
                      aria-label={`Rename favourite “${label}”`}
                      value={renaming.text}
                      autoFocus
                      onChange={(event) =>
                        setRenaming({ id: favourite.id, text: event.target.value })
                      }
                      onBlur={(event) => void finishRename(favourite, event.target.value)}
                      onKeyDown={(event) => {
                        if (event.key === 'Enter') {
                          event.preventDefault();
                          void finishRename(favourite, renaming.text);
                        }
                      }}
                    />
                    <button
                      type="button"
                      className="button button-small"
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => void finishRename(favourite, renaming.text)}
                    >
                      Save name
                    </button>
                    <button
                      type="button"
                      className="button button-small"
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => setRenaming(null)}
                    >
                      Cancel rename
                    </button>
                  </span>
                ) : (
                  <span className="favourite-text">
                    <span>{label}</span>
                    {combination && combination !== label ? (
                      <span className="hint">{combination}</span>
                    ) : null}
                  </span>
                )}
                {removing === favourite.id ? (
                  <span className="favourite-confirm" role="group" aria-label="Remove?">
                    <span>Remove?</span>
                    <button
                      type="button"
                      className="button button-danger button-small"
                      disabled={busy}
                      onClick={() => void remove(favourite.id)}
                    >
                      {busy ? 'Removing…' : 'Remove'}
                    </button>
                    <button
                      type="button"
                      className="button button-small"
                      onClick={() => setRemoving(null)}
                    >
                      Cancel
                    </button>
                  </span>
                ) : (
                  <span className="favourite-actions">
                    <button
                      type="button"
                      className="icon-button"
                      aria-label="Move up"
                      disabled={busy || index === 0}
                      onClick={() => move(index, -1)}
                    >
                      <ArrowUp size={16} aria-hidden />
                    </button>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label="Move down"
                      disabled={busy || index === order.length - 1}
                      onClick={() => move(index, 1)}
                    >
                      <ArrowDown size={16} aria-hidden />
                    </button>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Rename “${label}”`}
                      onClick={() => setRenaming({ id: favourite.id, text: favourite.label })}
                    >
                      <Pencil size={16} aria-hidden />
                    </button>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Remove “${label}”`}
                      onClick={() => setRemoving(favourite.id)}
                    >
                      <Trash2 size={16} aria-hidden />
                    </button>
                  </span>
                )}
              </li>
            );
          })}
        </ol>
      )}
      <FormError message={error} />
      <div className="modal-actions">
        <button type="button" className="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}
