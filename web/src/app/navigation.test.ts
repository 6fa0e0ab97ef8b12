import { describe, expect, it } from 'vitest';
import { addTimeLink, documentTitle, sanitiseFrom, trackedSheetSetupLink } from '../lib/navigation';
import { hasOwnFrame, isGuardedPath, palettePages, routeTitle } from './pages';
import { filterPalette, paletteScore, type PaletteItem } from './shell/palette';

describe('sanitiseFrom', () => {
  it.each<[string | null, string]>([
    [null, '/day'],
    ['', '/day'],
    ['/', '/day'],
    ['//evil.example/x', '/day'],
    ['/\\evil.example', '/day'],
    ['/\t/evil.example/x', '/day'],
    ['/\n/evil.example', '/day'],
    ['/\r/evil.example', '/day'],
    ['/\u0000/evil.example', '/day'],
    ['/\u007f/evil.example', '/day'],
    ['/\u0085/evil.example', '/day'],
    ['/ /evil.example', '/day'],
    ['/\u00a0/evil.example', '/day'],
    ['/\u2028/evil.example', '/day'],
    ['/\u3000/evil.example', '/day'],
    [' //evil.example', '/day'],
    ['/week\t', '/day'],
    ['https://evil.example', '/day'],
    ['javascript:alert(1)', '/day'],
    ['week', '/day'],
    ['/week?x=1', '/week?x=1'],
    ['/projects/abc', '/projects/abc'],
    ['/%09/evil.example', '/%09/evil.example'],
  ])('turns %j into %s, which stays on this site', (value, expected) => {
    const result = sanitiseFrom(value);
    expect(result).toBe(expected);
    expect(new URL(result, 'https://app.quillet.test/login').origin).toBe(
      'https://app.quillet.test',
    );
  });
});

describe('hasOwnFrame', () => {
  it.each([
    ['/estimates/e1/proposal', '', true],
    ['/track', '?compact=1', true],
    ['/track', '?compact=true', true],
    ['/track', '?compact=0', false],
    ['/track', '', false],
    ['/estimates', '', false],
    ['/day', '?compact=1', false],
  ])('%s%s brings its own frame: %s', (pathname, search, own) => {
    expect(hasOwnFrame(pathname, search)).toBe(own);
  });
});

describe('isGuardedPath', () => {
  it.each([
    ['/day', true],
    ['/nowhere', true],
    ['/onboarding', true],
    ['/login', false],
    ['/customer-authorisations/abc', false],
    ['/members', false],
  ])('%s is guarded: %s', (path, guarded) => {
    expect(isGuardedPath(path)).toBe(guarded);
  });
});

describe('titles', () => {
  it.each<[string, string]>([
    ['/day', 'Day · Quillet Time'],
    ['/week/', 'Week · Quillet Time'],
    ['/members', 'People · Quillet Time'],
    ['/projects/abc', 'Project · Quillet Time'],
    ['/projects/abc/edit', 'Project · Quillet Time'],
    ['/clients/abc', 'Client · Quillet Time'],
    ['/estimates/e1/proposal', 'Proposal · Quillet Time'],
    ['/settings/migration', 'Time tracking import · Quillet Time'],
    ['/', 'Quillet Time'],
    ['/nowhere', 'Quillet Time'],
  ])('titles %s as %s', (path, title) => {
    expect(documentTitle(routeTitle(path))).toBe(title);
  });

  it('trims page titles and ignores blank ones', () => {
    expect(documentTitle('  Acme rebuild ')).toBe('Acme rebuild · Quillet Time');
    expect(documentTitle('   ')).toBe('Quillet Time');
  });

  it('builds deep links', () => {
    expect(addTimeLink('p1', 'ph', 'a1')).toBe('/day?addProject=p1&addPhase=ph&addActivity=a1');
    expect(addTimeLink('p1')).toBe('/day?addProject=p1');
    expect(trackedSheetSetupLink('p 1')).toBe(
      '/settings/smartsheet?setup=tracked-sheet&projectId=p+1',
    );
  });
});

describe('palette scoring', () => {
  it.each([
    ['projects', 'Projects', 100],
    ['pr', 'Projects', 80],
    ['pr', 'Approvals', 58],
    ['pr', 'Reports', 20],
    ['pr', 'People', 0],
    ['x', 'a'.repeat(80) + 'x', 10],
  ])('scores %j against %j as %i', (query, text, score) => {
    expect(paletteScore(query, text)).toBe(score);
  });

  it('orders an administrator’s pages for "pr" as the scores say', () => {
    const items: PaletteItem[] = palettePages({ role: 'admin', enabled: () => true }).map(
      (page) => ({
        id: page.path,
        section: 'Navigate',
        label: page.label,
        run: () => undefined,
      }),
    );
    expect(filterPalette(items, 'pr').map((item) => item.label)).toEqual([
      'Projects',
      'Approvals',
      'Reports',
      'Time tracking import',
    ]);
  });

  it('keeps section order and searches project text', () => {
    const run = () => undefined;
    const items: PaletteItem[] = [
      { id: 't', section: 'Tasks', label: 'Design', run },
      { id: 'p', section: 'Projects', label: 'Website', searchText: 'Website WEB Acme', run },
      { id: 'n', section: 'Navigate', label: 'Day', run },
    ];
    expect(filterPalette(items, 'acme').map((i) => i.id)).toEqual(['p']);
    expect(filterPalette(items, '').map((i) => i.id)).toEqual(['t', 'p', 'n']);
  });

  it('hides staff pages and switched-off features', () => {
    const labels = palettePages({ role: 'member', enabled: (key) => key !== 'expenses' }).map(
      (p) => p.label,
    );
    expect(labels).toEqual([
      'Day',
      'Week',
      'Projects',
      'Activities settings',
      'My settings',
      'Reports',
    ]);
  });
});
