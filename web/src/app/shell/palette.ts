export type PaletteSection = 'Navigate' | 'Actions' | 'Projects' | 'Tasks';
export const PALETTE_SECTIONS: readonly PaletteSection[] = [
  'Navigate',
  'Actions',
  'Projects',
  'Tasks',
];

export interface PaletteItem {
  id: string;
  section: PaletteSection;
  label: string;
  sublabel?: string;
  searchText?: string;
  accessibleLabel?: string;
  disabled?: boolean;
  run: () => void;
  secondary?: { label: string; run: () => void };
}

export function paletteScore(query: string, text: string): number {
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  if (t === q) return 100;
  if (t.startsWith(q)) return 80;
  const index = t.indexOf(q);
  if (index >= 0) return 60 - Math.min(index, 50);
  let at = 0;
  for (const char of q) {
    at = t.indexOf(char, at);
    if (at < 0) return 0;
    at += 1;
  }
  return 20;
}

/** Filters and sorts each section on its own; sections keep their order, ties keep theirs. */
export function filterPalette(items: readonly PaletteItem[], query: string): PaletteItem[] {
  const q = query.trim();
  if (!q) return [...items];
  const result: PaletteItem[] = [];
  for (const section of PALETTE_SECTIONS) {
    const scored = items
      .filter((item) => item.section === section)
      .map((item, order) => ({
        item,
        order,
        score: paletteScore(q, item.searchText ?? item.label),
      }))
      .filter((entry) => entry.score > 0)
      .sort((a, b) => b.score - a.score || a.order - b.order);
    result.push(...scored.map((entry) => entry.item));
  }
  return result;
}
