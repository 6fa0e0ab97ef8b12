// What the web benchmarks share: the built service, a production build of the client for a
// local origin, the service started on it, a headless Chromium, the simulated sign-in and
// the figures they print.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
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
    [
      join(root, 'build/main/service/quillet-service'),
      join(root, 'build/helper-service/service/quillet-service'),
    ].find(existsSync);
  if (!found) throw new Error('Set QUILLET_SERVICE_BIN to the built service binary');
  return found;
}

/**
 * Builds the production client for `origin` into a fresh temporary folder; answers it and its
 * dist. QUILLET_BENCH_DIST names a client already built for the same origin instead, which
 * saves a build when a bench is run again on a busy machine.
 */
export function buildClient(origin, prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  if (process.env.QUILLET_BENCH_DIST) {
    console.log(`using the web client in ${process.env.QUILLET_BENCH_DIST}`);
    return { work, dist: resolve(process.env.QUILLET_BENCH_DIST) };
  }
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
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/**
 * Signs `name` and `email` in through the simulated provider's authorise page, as a person
 * does, in a new browser context; answers the context and its page, left on "Today".
 */
export async function signIn(browser, origin, { name, email }) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${origin}/login`);
  await page.getByRole('button', { name: 'Sign in with Smartsheet' }).click();
  await page.getByLabel('Name').fill(name);
  await page.getByLabel('Email').fill(email);
  await page.getByRole('button', { name: 'Continue' }).click();
  await page.getByRole('heading', { level: 1, name: 'Today' }).waitFor();
  return { context, page };
}

/**
 * A new browser context holding a signed-in context's refresh cookie and stored session, so
 * that its first page starts as a returning person's does, without signing in again.
 */
export async function signedInContext(browser, origin, state) {
  const context = await browser.newContext();
  await context.addCookies(state.cookies);
  const stored = state.origins.find((o) => o.origin === origin)?.localStorage ?? [];
  // Only the first document of the tab gets the stored items; later ones keep what the app wrote.
  await context.addInitScript((items) => {
    if (sessionStorage.getItem('bench-seeded')) return;
    for (const { name, value } of items) localStorage.setItem(name, value);
    sessionStorage.setItem('bench-seeded', '1');
  }, stored);
  return context;
}

/** The value below which a share `q` of `values` lies (the nearest-rank rule). */
export function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1))];
}

/** The machine's load averages over 1, 5 and 15 minutes, for printing beside the figures. */
export function loadAverage() {
  return loadavg()
    .map((load) => load.toFixed(1))
    .join(' ');
}
