// What the web benchmarks share: the built service, a production build of the client for a
// local origin, the service started on it, and a headless Chromium.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const web = join(root, 'web');
const require = createRequire(join(web, 'package.json'));
const { chromium } = require('playwright-core');

/** The service binary: QUILLET_SERVICE_BIN, else the main build's. */
export function serviceBinary() {
  const found =
    process.env.QUILLET_SERVICE_BIN ??
    [join(root, 'build/main/service/quillet-service'), join(root, 'build/helper-service/service/quillet-service')].find(existsSync);
  if (!found) throw new Error('Set QUILLET_SERVICE_BIN to the built service binary');
  return found;
}

/** Builds the production client for `origin` into a fresh temporary folder; answers it and its dist. */
export function buildClient(origin, prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const dist = join(work, 'dist');
  console.log(`building the web client for ${origin} …`);
  execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'error'], {
    cwd: web,
    env: { ...process.env, VITE_API_ORIGIN: origin },
    stdio: 'inherit',
  });
  return { work, dist };
}

/** Starts the service with `args` and waits until it listens (or `limitMs` passes). */
export async function startService(args, limitMs) {
  const service = spawn(serviceBinary(), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  process.on('exit', () => service.kill('SIGTERM'));
  await new Promise((ready, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`service did not start:\n${out}`)), limitMs);
    const on = (chunk) => {
      out += chunk;
      if (out.includes('listening on')) {
        clearTimeout(timer);
        ready();
      }
    };
    service.stdout.on('data', on);
    service.stderr.on('data', on);
  });
  return service;
}

/** A headless Chromium with nothing of its own running in the background. */
export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUILLET_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}
