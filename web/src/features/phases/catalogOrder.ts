import type { CatalogPhase } from './api/phaseCatalog';

/** The phase swapped with its neighbour, and every position renumbered from 0. */
export function movePhase(
  phases: readonly CatalogPhase[],
  index: number,
  direction: -1 | 1,
): CatalogPhase[] {
  const target = index + direction;
  if (index < 0 || target < 0 || index >= phases.length || target >= phases.length)
    return [...phases];
  const next = [...phases];
  [next[index], next[target]] = [next[target]!, next[index]!];
  return next.map((phase, position) => ({ ...phase, sortOrder: position }));
}
