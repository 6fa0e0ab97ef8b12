import { describe, expect, it } from 'vitest';
import { PAGES, palettePages, sidebarGroups, type PageEntry } from './pages';

// Someone offered everything: an administrator of the platform with a My Work report.
const everyone = { role: 'admin' as const, isPlatformAdmin: true, hasMyWork: true };

const sidebarPaths = (enabled: (key: string) => boolean) =>
  sidebarGroups({ ...everyone, enabled }).flatMap((group) =>
    group.entries.map((entry) => entry.path),
  );
const palettePaths = (enabled: (key: string) => boolean) =>
  palettePages({ ...everyone, enabled }).map((page) => page.path);

const switched = PAGES.filter(
  (page): page is PageEntry & { feature: string } =>
    page.feature !== undefined && (page.sidebar !== undefined || page.palette !== undefined),
);

describe('page registry', () => {
  it('has at least one page behind a feature switch in the sidebar or the palette', () => {
    expect(switched.map((page) => page.path)).toContain('/reports');
  });

  it.each(switched.map((page) => [page.path, page.feature, page] as const))(
    'offers %s only while %s is on',
    (path, feature, page) => {
      const allOn = () => true;
      const off = (key: string) => key !== feature;
      expect(sidebarPaths(allOn).includes(path)).toBe(page.sidebar !== undefined);
      expect(palettePaths(allOn).includes(path)).toBe(page.palette !== undefined);
      expect(sidebarPaths(off)).not.toContain(path);
      expect(palettePaths(off)).not.toContain(path);
    },
  );

  it('keeps other pages when one switch is off', () => {
    const withoutReports = sidebarPaths((key) => key !== 'reporting');
    expect(withoutReports).toEqual(sidebarPaths(() => true).filter((path) => path !== '/reports'));
  });

  it('lists each path once', () => {
    const paths = PAGES.map((page) => page.path);
    expect(new Set(paths).size).toBe(paths.length);
  });
});
