import { Settings2, Star } from 'lucide-react';
import { combinationText, projectColourClass, type QuickAddChip } from '../rules';
import { useChipKeys } from '../hooks/useChipKeys';

/** Favourites and recent combinations as one-press chips; digits 1–9 fire them. */
export function QuickAddChips({
  chips,
  onChip,
  keysEnabled = true,
  onSaveFavourite,
  canSaveFavourite = false,
  onManageFavourites,
}: {
  chips: readonly QuickAddChip[];
  onChip: (chip: QuickAddChip) => void;
  keysEnabled?: boolean;
  onSaveFavourite?: () => void;
  canSaveFavourite?: boolean;
  onManageFavourites?: () => void;
}) {
  useChipKeys(chips, keysEnabled, onChip);
  if (chips.length === 0 && !onSaveFavourite) return null;
  const hasFavourites = chips.some((chip) => chip.source === 'favourite');
  return (
    <div className="chip-strip" role="group" aria-label="Quick add">
      {chips.map((chip) => (
        <button key={chip.key} type="button" className="chip" onClick={() => onChip(chip)}>
          <span className={`project-dot ${projectColourClass(chip.projectId)}`} aria-hidden />
          {chip.source === 'favourite' ? <Star size={14} aria-label="Favourite" /> : null}
          <span>{combinationText(chip)}</span>
          {chip.ordinal !== null ? <kbd>{chip.ordinal}</kbd> : null}
        </button>
      ))}
      {onSaveFavourite ? (
        <button
          type="button"
          className="chip"
          // The visible words are the name, so speech input can say what is on screen.
          title="Save the current selection as a favourite"
          disabled={!canSaveFavourite}
          onClick={onSaveFavourite}
        >
          <Star size={14} aria-hidden /> Save as favourite
        </button>
      ) : null}
      {hasFavourites && onManageFavourites ? (
        <button
          type="button"
          className="icon-button"
          aria-label="Manage favourites"
          title="Manage favourites"
          onClick={onManageFavourites}
        >
          <Settings2 size={16} aria-hidden />
        </button>
      ) : null}
    </div>
  );
}
