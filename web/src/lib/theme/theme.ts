import { readText, writeText } from '../storage';

export type Theme = 'light' | 'dark';
export const THEME_KEY = 'hl_theme';
export const THEME_CHANGE_EVENT = 'hourloom:theme-change';

export function resolveInitialTheme(): Theme {
  const stored = readText(THEME_KEY);
  if (stored === 'light' || stored === 'dark') return stored;
  try {
    return window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

export function readAppliedTheme(): Theme {
  return document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
}

export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
  writeText(THEME_KEY, theme);
  window.dispatchEvent(new CustomEvent<Theme>(THEME_CHANGE_EVENT, { detail: theme }));
}

export function toggleTheme(): Theme {
  const next: Theme = readAppliedTheme() === 'dark' ? 'light' : 'dark';
  applyTheme(next);
  return next;
}
