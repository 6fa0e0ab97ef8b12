import { defineConfig } from 'vitest/config';
import { PEOPLE_TIME_ZONE } from './e2e/peopleTimeZone';

export default defineConfig({
  test: {
    environment: 'node',
    // Dates the tests work out themselves (weeks, today) are the people's, as the pages' are.
    env: { TZ: PEOPLE_TIME_ZONE },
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
