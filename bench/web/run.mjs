#!/usr/bin/env node
// Measures the production web client: initial transfer, the largest page module,
// and time to first render of "/day" next to a static page of the same size.
// Usage: node bench/web/run.mjs   (env QUILLET_SERVICE_BIN, QUILLET_BENCH_PORT, BENCH_RUNS)
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const web = join(root, 'web');
const require = createRequire(join(web, 'package.json'));
const { chromium } = require('playwright-core');

const port = process.env.QUILLET_BENCH_PORT ?? '18777';
const origin = `http://127.0.0.1:${port}`;
const runs = Number(process.env.BENCH_RUNS ?? 10);
const serviceBin =
  process.env.QUILLET_SERVICE_BIN ??
  [join(root, 'build/main/service/quillet-service'), join(root, 'build/helper-service/service/quillet-service')].find(existsSync);
if (!serviceBin) throw new Error('Set QUILLET_SERVICE_BIN to the built service binary');

const work = mkdtempSync(join(tmpdir(), 'quillet-bench-'));
const dist = join(work, 'dist');
console.log(`building the web client for ${origin} …`);
execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'error'], {
  cwd: web,
  env: { ...process.env, VITE_API_ORIGIN: origin },
  stdio: 'inherit',
});

const gz = (file) => gzipSync(readFileSync(file), { level: 9 }).length;
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

// What app.html asks for before any page module: its entry script, preloads and styles.
const appHtml = readFileSync(join(dist, 'app.html'), 'utf8');
const initial = [...appHtml.matchAll(/(?:src|href)="(\/assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);
const initialJs = initial.filter((f) => f.endsWith('.js')).reduce((sum, f) => sum + gz(join(dist, f)), 0);
const initialCss = initial.filter((f) => f.endsWith('.css')).reduce((sum, f) => sum + gz(join(dist, f)), 0);
const pageModules = readdirSync(join(dist, 'assets'))
  .filter((f) => f.endsWith('.js') && !initial.includes(`/assets/${f}`))
  .map((f) => ({ name: f, gzip: gz(join(dist, 'assets', f)) }))
  .sort((a, b) => b.gzip - a.gzip);
const largest = pageModules[0];

// A static page with as many bytes as the application's first load.
const appBytes =
  Buffer.byteLength(appHtml) + initial.reduce((sum, f) => sum + statSync(join(dist, f)).size, 0);
const head = '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Day</title></head><body><h1>Day</h1><!--';
const tail = '--></body></html>';
writeFileSync(join(dist, 'bench-static.html'), head + 'x'.repeat(Math.max(0, appBytes - head.length - tail.length)) + tail);

const service = spawn(
  serviceBin,
  ['--listen', `127.0.0.1:${port}`, '--db', join(work, 'bench.db'), '--web-root', dist, '--seed', 'demo', '--simulated-sign-in', '--quiet'],
  { stdio: ['ignore', 'pipe', 'pipe'] },
);
await new Promise((ready, fail) => {
  let out = '';
  const timer = setTimeout(() => fail(new Error(`service did not start:\n${out}`)), 20000);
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

const browser = await chromium.launch({
  executablePath: process.env.QUILLET_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});

// Records when the first level-1 heading reading "Day" is in the document, from navigation start.
const marker = () => {
  const found = () => [...document.querySelectorAll('h1')].some((h) => h.textContent?.trim() === 'Day');
  new MutationObserver((_, observer) => {
    if (found()) {
      window.__firstRender = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
};

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function measure(path, prepare) {
  const times = [];
  for (let i = 0; i < runs; i += 1) {
    const context = await browser.newContext();
    if (prepare) await prepare(context);
    await context.addInitScript(marker);
    const page = await context.newPage();
    await page.goto(`${origin}${path}`);
    await page.waitForFunction(() => window.__firstRender !== undefined, null, { timeout: 15000 });
    times.push(await page.evaluate(() => window.__firstRender));
    await context.close();
  }
  return times;
}

// One sign-in; its stored state (refresh cookie and stored session) is reused for every run.
const signInContext = await browser.newContext();
const signInPage = await signInContext.newPage();
await signInPage.goto(`${origin}/login`);
await signInPage.getByRole('button', { name: 'Sign in with Smartsheet' }).click();
await signInPage.getByLabel('Name').fill('Alex Admin');
await signInPage.getByLabel('Email').fill('admin@demo.quillet.test');
await signInPage.getByRole('button', { name: 'Continue' }).click();
await signInPage.getByRole('heading', { level: 1, name: 'Day' }).waitFor();
const state = await signInContext.storageState();
await signInContext.close();

// Warm the service and the file cache once for each page before timing.
await measure('/bench-static.html');
const staticTimes = await measure('/bench-static.html');
const appTimes = await measure('/day', async (context) => {
  await context.addCookies(state.cookies);
  const stored = state.origins.find((o) => o.origin === origin)?.localStorage ?? [];
  await context.addInitScript((items) => {
    if (sessionStorage.getItem('bench-seeded')) return;
    for (const { name, value } of items) localStorage.setItem(name, value);
    sessionStorage.setItem('bench-seeded', '1');
  }, stored);
});

await browser.close();
service.kill('SIGTERM');
rmSync(work, { recursive: true, force: true });

const staticMedian = median(staticTimes);
const appMedian = median(appTimes);
const rows = [
  ['initial JavaScript (gzip)', kb(initialJs), `${((initialJs / (120 * 1024)) * 100).toFixed(0)}% of the 120 KB budget`],
  ['initial CSS (gzip)', kb(initialCss), ''],
  ['largest lazily loaded module (gzip)', largest ? `${kb(largest.gzip)} (${largest.name})` : 'none', ''],
  [`static page, first render, median of ${runs}`, `${staticMedian.toFixed(1)} ms`, `${kb(appBytes)} page`],
  [`"/day", first render, median of ${runs}`, `${appMedian.toFixed(1)} ms`, `ratio ${(appMedian / staticMedian).toFixed(2)}× (target < 1.5×)`],
];
for (const [name, value, note] of rows) console.log(`${name.padEnd(44)} ${value.padEnd(36)} ${note}`);
