import { Star } from 'lucide-react';
import { Modal } from '../../../components/Modal';
import type { Favourite } from '../../time/api/timeEntries';
import { favouriteDisplayLabel, favouriteSummary, projectColourClass } from '../../time/rules';
import { MAX_DISPLAYED_FAVOURITES } from '../rules';

export function FavouritesCard({
  favourites,
  displayed,
  running,
  busy,
  formOpen,
  focusAddTime,
  onStart,
  onManage,
  onToggleForm,
  children,
}: {
  favourites: readonly Favourite[];
  displayed: readonly Favourite[];
  running: Favourite | null;
  busy: boolean;
  formOpen: boolean;
  focusAddTime: boolean;
  onStart: (favourite: Favourite) => void;
  onManage: () => void;
  onToggleForm: () => void;
  children?: React.ReactNode;
}) {
  return (
    <section className="companion-card" aria-labelledby="favourites-heading">
      <h2 id="favourites-heading" className="card-heading">
        <Star size={16} aria-hidden /> Favourites
      </h2>
      {favourites.length === 0 ? (
        <p className="card-empty">No favourites yet. Use Add time, then Save as favourite.</p>
      ) : displayed.length === 0 ? (
        <p className="card-empty">No favourites selected for this installation.</p>
      ) : (
        <ul className="favourite-list">
          {displayed.map((favourite) => {
            const label = favouriteDisplayLabel(favourite);
            return (
              <li key={favourite.id} className="favourite-row">
                <span
                  className={`project-dot ${projectColourClass(favourite.projectId)}`}
                  aria-hidden
                />
                <span className="favourite-text">
                  <span className="favourite-label">{label}</span>
                  <small>{favouriteSummary(favourite)}</small>
                </span>
                {favourite.unavailableReason ? (
                  <button
                    type="button"
                    className="button button-small"
                    disabled
                    title={favourite.unavailableReason}
                  >
                    Unavailable
                  </button>
                ) : running?.id === favourite.id ? (
                  <span className="favourite-running">Running</span>
                ) : (
                  <button
                    type="button"
                    className="button button-primary button-small"
                    aria-label={`Start favourite: ${favourite.label.trim() || favourite.projectName}`}
                    disabled={busy}
                    onClick={() => onStart(favourite)}
                  >
                    Start
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <div className="card-actions">
        <button type="button" className="button button-quiet button-small" onClick={onManage}>
          Manage favourites
        </button>
        <button
          type="button"
          className="button button-small"
          aria-expanded={formOpen}
          onClick={onToggleForm}
          autoFocus={focusAddTime}
        >
          {formOpen ? 'Close entry form' : 'Add time'}
        </button>
      </div>
      {children}
    </section>
  );
}

export function FavouritesManager({
  favourites,
  selection,
  onChange,
  onAdd,
  onClose,
}: {
  favourites: readonly Favourite[];
  selection: readonly string[];
  onChange: (ids: string[]) => void;
  onAdd: () => void;
  onClose: () => void;
}) {
  const full = selection.length >= MAX_DISPLAYED_FAVOURITES;
  return (
    <Modal title="Displayed favourites" onClose={onClose} size="small">
      <div className="modal-body">
        {favourites.length === 0 ? (
          <p>
            No favourites are available yet. Add one on this device from Add time, then Save as
            favourite.
          </p>
        ) : (
          <>
            <p className="hint">Select up to three on this installation.</p>
            <ul className="manager-list">
              {favourites.map((favourite) => {
                const checked = selection.includes(favourite.id);
                return (
                  <li key={favourite.id}>
                    <label className="check-row">
                      <input
                        type="checkbox"
                        checked={checked}
                        disabled={!checked && full}
                        onChange={() =>
                          onChange(
                            checked
                              ? selection.filter((id) => id !== favourite.id)
                              : [...selection, favourite.id],
                          )
                        }
                      />
                      <span>
                        <span className="favourite-label">{favouriteDisplayLabel(favourite)}</span>
                        <small>{favouriteSummary(favourite)}</small>
                      </span>
                    </label>
                  </li>
                );
              })}
            </ul>
          </>
        )}
      </div>
      <div className="modal-actions">
        <button type="button" className="button" onClick={onAdd}>
          Add favourite
        </button>
        <button type="button" className="button button-primary" onClick={onClose}>
          Done
        </button>
      </div>
    </Modal>
  );
}
