/** Names closer than this to what is typed are offered as possible duplicates. */
const THRESHOLD = 0.62;
const PREFIX_SCORE = 0.94;
const MAX_SUGGESTIONS = 5;
/** Queries shorter than this (in characters, after normalising) match too much to help. */
const MIN_QUERY_LENGTH = 3;

/**
 * The form in which names are compared: accents and case dropped, punctuation and spacing
 * reduced to single spaces, so "Café-Review" and "cafe review" are the same name.
 */
export function normaliseName(name: string): string {
  return name
    .normalize('NFKD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

/** Edit distance counted in characters, so an emoji or an accented letter is one edit. */
function levenshtein(a: readonly string[], b: readonly string[]): number {
  let previous = Array.from({ length: b.length + 1 }, (_, index) => index);
  for (let i = 1; i <= a.length; i++) {
    const current = [i];
    for (let j = 1; j <= b.length; j++) {
      const substitution = previous[j - 1]! + (a[i - 1] === b[j - 1] ? 0 : 1);
      current.push(Math.min(previous[j]! + 1, current[j - 1]! + 1, substitution));
    }
    previous = current;
  }
  return previous[b.length]!;
}

const length = (text: string) => Array.from(text).length;

/** How many of the words match, weighted towards covering what was typed. */
function tokenScore(query: string, candidate: string): number {
  const queryTokens = query.split(' ');
  const candidateTokens = candidate.split(' ');
  const used = candidateTokens.map(() => false);
  let matches = 0;
  for (const token of queryTokens) {
    const index = candidateTokens.findIndex(
      (other, at) =>
        !used[at] &&
        (other === token ||
          (Math.min(length(other), length(token)) >= 3 &&
            (other.startsWith(token) || token.startsWith(other)))),
    );
    if (index < 0) continue;
    used[index] = true;
    matches++;
  }
  if (matches === 0) return 0;
  return (0.75 * matches) / queryTokens.length + (0.25 * matches) / candidateTokens.length;
}

/** Similarity of two normalised names, from 0 (nothing alike) to 1 (the same). */
export function nameSimilarity(query: string, candidate: string): number {
  if (query === candidate) return 1;
  if (query.startsWith(candidate) || candidate.startsWith(query)) return PREFIX_SCORE;
  const a = Array.from(query);
  const b = Array.from(candidate);
  const longer = Math.max(a.length, b.length);
  const edits = longer === 0 ? 0 : 1 - levenshtein(a, b) / longer;
  return Math.max(edits, tokenScore(query, candidate));
}

export interface NamedRecord {
  name: string;
  archivedAt?: string | null;
}

/**
 * The existing records whose names are close to the typed one, closest first, active
 * before archived at equal closeness, each normalised name once and at most five.
 */
export function similarNames<T extends NamedRecord>(typed: string, records: readonly T[]): T[] {
  const query = normaliseName(typed);
  if (length(query) < MIN_QUERY_LENGTH) return [];
  const scored = records
    .map((record) => {
      const normalised = normaliseName(record.name);
      return { record, normalised, score: normalised ? nameSimilarity(query, normalised) : 0 };
    })
    .filter((entry) => entry.normalised !== '' && entry.score >= THRESHOLD)
    .sort(
      (a, b) =>
        b.score - a.score ||
        Number(Boolean(a.record.archivedAt)) - Number(Boolean(b.record.archivedAt)) ||
        a.record.name.localeCompare(b.record.name),
    );
  const seen = new Set<string>();
  const picked: T[] = [];
  for (const entry of scored) {
    if (seen.has(entry.normalised)) continue;
    seen.add(entry.normalised);
    picked.push(entry.record);
    if (picked.length === MAX_SUGGESTIONS) break;
  }
  return picked;
}
