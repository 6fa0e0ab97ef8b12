import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A poll waits for a state the page reaches on its own; on a busy machine that can take
    // seconds, so the default one-second limit would fail a correct page.
    expect: { poll: { timeout: 20_000 } },
  },
});
