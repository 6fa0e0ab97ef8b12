/// <reference types="vitest/config" />
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { fontsPlugin } from './build/fonts-plugin';

// Libraries change far less often than the application, so each sits in a chunk of its own:
// a release then leaves their cached copies valid, and the browser fetches and compiles them
// in parallel with the entry.
const VENDOR_CHUNKS: readonly (readonly [string, RegExp])[] = [
  ['react', /\/node_modules\/(react|react-dom|scheduler)\//],
  ['router', /\/node_modules\/(react-router|cookie|set-cookie-parser)\//],
  ['query', /\/node_modules\/@tanstack\//],
];

function vendorChunk(id: string): string | undefined {
  return VENDOR_CHUNKS.find(([, pattern]) => pattern.test(id))?.[0];
}

export default defineConfig({
  plugins: [react(), fontsPlugin()],
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  build: {
    target: 'es2022',
    rollupOptions: {
      input: {
        app: resolve(import.meta.dirname, 'app.html'),
        index: resolve(import.meta.dirname, 'index.html'),
      },
      output: { manualChunks: vendorChunk },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // These tests check behaviour, not speed: on a busy two-core machine a page test that
    // renders, types and waits can take many seconds, and a tight limit would fail it
    // while the program is right. A broken test still fails, only later.
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
