import { useEffect, useRef } from 'react';
import { chipOrdinalForKey, type QuickAddChip } from '../rules';

/** Digits 1 to 9 fire the chip with that number while `enabled`, except while typing. */
export function useChipKeys(
  chips: readonly QuickAddChip[],
  enabled: boolean,
  onChip: (chip: QuickAddChip) => void,
): void {
  const latest = useRef({ chips, onChip });
  useEffect(() => {
    latest.current = { chips, onChip };
  });
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      const ordinal = chipOrdinalForKey(event);
      if (ordinal === null) return;
      const chip = latest.current.chips.find((candidate) => candidate.ordinal === ordinal);
      if (!chip) return;
      event.preventDefault();
      latest.current.onChip(chip);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [enabled]);
}
