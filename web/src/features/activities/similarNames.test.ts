import { describe, expect, it } from 'vitest';
import { nameSimilarity, normaliseName, similarNames, type NamedRecord } from './similarNames';

const active = (name: string): NamedRecord => ({ name, archivedAt: null });
const archived = (name: string): NamedRecord => ({ name, archivedAt: '2026-01-01T00:00:00Z' });

describe('similar activity names', () => {
  it.each([
    ['  Café—Review  ', 'cafe review'],
    ['ＤＥＳＩＧＮ & QA', 'design qa'],
    ['🎨 Design', 'design'],
    ['!!!', ''],
  ])('normalises %j to %j', (name, expected) => {
    expect(normaliseName(name)).toBe(expected);
  });

  it.each([
    { query: 'design', candidate: 'design', score: 1 },
    { query: 'design', candidate: 'design review', score: 0.94 },
    { query: 'design review', candidate: 'design', score: 0.94 },
    // Two letters swapped are two edits out of six.
    { query: 'desgin', candidate: 'design', score: 1 - 2 / 6 },
    { query: 'review design', candidate: 'design review', score: 1 },
    // Word prefixes count from three letters: "des" matches "design", "de" does not.
    { query: 'des rev', candidate: 'design review', score: 1 },
    { query: 'de rev', candidate: 'design review', score: 0.5 },
    // One matched word of two typed, against three candidate words.
    { query: 'review code', candidate: 'design review meeting', score: 0.75 / 2 + 0.25 / 3 },
    // Characters outside the basic plane are one edit each, not two UTF-16 units.
    { query: '𠀀𠀁𠀂𠀃', candidate: '𠀀𠀁𠀂𠀄', score: 0.75 },
  ])('scores $query against $candidate', ({ query, candidate, score }) => {
    expect(nameSimilarity(query, candidate)).toBeCloseTo(score, 10);
  });

  const sevenDesigns = [7, 3, 5, 1, 6, 2, 4].map((n) => active(`Design ${n}`));

  it.each([
    {
      case: 'equal after case',
      query: 'DESIGN',
      records: [active('Design')],
      expected: ['Design'],
    },
    {
      case: 'prefix either way',
      query: 'Design',
      records: [active('Design review'), active('Des'), active('Copywriting')],
      expected: ['Des', 'Design review'],
    },
    { case: 'typo', query: 'Desgin', records: [active('Design')], expected: ['Design'] },
    {
      case: 'words reordered',
      query: 'review, design',
      records: [active('Design review')],
      expected: ['Design review'],
    },
    {
      case: 'accents and punctuation',
      query: 'cafe-review',
      records: [active('Café review')],
      expected: ['Café review'],
    },
    { case: 'too short a query', query: ' dé! ', records: [active('Design')], expected: [] },
    // Two characters in four UTF-16 units are still too short.
    { case: 'short in characters', query: '𠀀𠀁', records: [active('𠀀𠀁𠀂')], expected: [] },
    {
      case: 'names without letters never match',
      query: 'Design',
      records: [active('!!!'), active('--')],
      expected: [],
    },
    {
      case: 'closest first, then active before archived, then by name',
      query: 'design',
      records: [
        active('Designs'),
        archived('Designer'),
        active('Desgn'),
        archived('Design'),
        active('Design ops'),
      ],
      expected: ['Design', 'Design ops', 'Designs', 'Designer', 'Desgn'],
    },
    {
      case: 'one name per normalised form, the first in order',
      query: 'design',
      records: [archived('design!'), active('Désign'), active('DESIGN')],
      expected: ['DESIGN'],
    },
    {
      case: 'at most five',
      query: 'design',
      records: sevenDesigns,
      expected: ['Design 1', 'Design 2', 'Design 3', 'Design 4', 'Design 5'],
    },
  ])('$case', ({ query, records, expected }) => {
    expect(similarNames(query, records).map((record) => record.name)).toEqual(expected);
  });
});
