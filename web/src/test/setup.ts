import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { clearSession } from '../lib/session/store';

// jsdom has no media queries; tests that need a narrow window install their own.
if (typeof window.matchMedia !== 'function') {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      addListener: () => undefined,
      removeListener: () => undefined,
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

beforeEach(() => {
  // Clearing the session also drops the per-page-load caches kept for it.
  clearSession();
  localStorage.clear();
  sessionStorage.clear();
  delete window.__QUILLET_NATIVE__;
});

afterEach(() => {
  cleanup();
});

// Page modules load lazily and a busy machine renders slowly; waiting longer costs a
// passing test nothing.
configure({ asyncUtilTimeout: 10_000 });
