#!/usr/bin/env node
// Measures the production web client: initial transfer, the largest page module,
// and time to first render of a signed-in page ("/day" unless BENCH_PAGE says otherwise)
// next to a static page of the same size, with the share of each start-up step.
// Usage: node bench/web/run.mjs
//   env QUILLET_SERVICE_BIN, QUILLET_BENCH_PORT, BENCH_RUNS,
//       BENCH_PAGE (path, default /day), BENCH_READY (CSS selector of the element that
//       counts as the page's first render; default: the level-1 heading of the page's title,
//       BENCH_TITLE, default Today). A page with real data names the element its data fills.
import { readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { buildClient, launchBrowser, signIn, signedInContext, startService } from './lib.mjs';

const port = process.env.QUILLET_BENCH_PORT ?? '18777';
const origin = `http://127.0.0.1:${port}`;
const runs = Number(process.env.BENCH_RUNS ?? 10);
const benchPage = process.env.BENCH_PAGE ?? '/day';
const ready = { selector: process.env.BENCH_READY ?? 'h1', text: process.env.BENCH_READY ? null : (process.env.BENCH_TITLE ?? 'Today') };
const { work, dist } = buildClient(origin, 'quillet-bench-');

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

const service = await startService(
  ['--listen', `127.0.0.1:${port}`, '--db', join(work, 'bench.db'), '--web-root', dist, '--seed', 'demo', '--simulated-sign-in', '--quiet'],
  20000,
);

const browser = await launchBrowser();

// Records when the page's ready element is in the document, from navigation start.
const marker = ({ selector, text }) => {
  const found = () =>
    [...document.querySelectorAll(selector)].some((element) => text === null || element.textContent?.trim() === text);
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

// The start-up steps of one navigation, from the page's own timings: the resource timings
// of the page, its scripts and styles and every service request made before the first
// render, and the marks the boot leaves ("quillet:script" when the entry module runs,
// "quillet:session" when the session is known, "quillet:modules" when the first screen's
// page modules are in, "quillet:render" when React is asked to render, "quillet:mounted"
// after React's first commit, which may come after the first render when the page shows
// in React's first pass).
const steps = (initialAssets) => {
  const total = window.__firstRender;
  const mark = (name) => performance.getEntriesByName(`quillet:${name}`, 'mark')[0]?.startTime;
  const nav = performance.getEntriesByType('navigation')[0];
  const resources = performance.getEntriesByType('resource').filter((r) => r.startTime <= total);
  const span = (list) =>
    list.length ? [Math.min(...list.map((r) => r.startTime)), Math.max(...list.map((r) => r.responseEnd))] : null;
  const path = (r) => new URL(r.name).pathname;
  const initial = span(resources.filter((r) => initialAssets.includes(path(r))));
  const modules = span(resources.filter((r) => path(r).startsWith('/assets/') && !initialAssets.includes(path(r))));
  const fonts = span(resources.filter((r) => path(r).startsWith('/fonts/')));
  const rows = [
    ['page (HTML) request', nav.requestStart, nav.responseEnd],
    ['entry script and styles download', ...(initial ?? [])],
    ['entry script parse and evaluation', initial?.[1], mark('script')],
    ['session known (stored, or restored)', mark('script'), mark('session')],
    ...resources
      .filter((r) => path(r).startsWith('/api/'))
      .map((r) => [`request ${path(r).replace(/^\/api/, '')}`, r.startTime, r.responseEnd]),
    ['first screen page modules (download)', ...(modules ?? [])],
    ['first screen page modules (in)', mark('script'), mark('modules')],
    ['fonts (not blocking)', ...(fonts ?? [])],
    ['React: render call to first render', mark('render'), total],
    ['React: render call to first commit', mark('render'), mark('mounted')],
  ];
  // What the page and its entry's scripts and styles weighed on the wire, and once decoded.
  const sent = [nav, ...resources.filter((r) => initialAssets.includes(path(r)))];
  const transfer = {
    encoded: sent.reduce((sum, r) => sum + r.encodedBodySize, 0),
    decoded: sent.reduce((sum, r) => sum + r.decodedBodySize, 0),
  };
  return { total, transfer, rows: rows.filter(([, start, end]) => start !== undefined && end !== undefined) };
};

async function measure(path, newContext, breakdown, until = ready) {
  const times = [];
  for (let i = 0; i < runs; i += 1) {
    const context = await newContext();
    await context.addInitScript(marker, until);
    const page = await context.newPage();
    await page.goto(`${origin}${path}`);
    await page.waitForFunction(() => window.__firstRender !== undefined, null, { timeout: 15000 });
    times.push(await page.evaluate(() => window.__firstRender));
    if (breakdown) breakdown.push(await page.evaluate(steps, initial));
    await context.close();
  }
  return times;
}

// One sign-in; its stored state (refresh cookie and stored session) is reused for every run.
const { context: signInContext, page: signInPage } = await signIn(browser, origin, {
  name: 'Alex Admin',
  email: 'admin@demo.quillet.test',
});
await signInPage.goto(`${origin}${benchPage}`);
const state = await signInContext.storageState();
await signInContext.close();

// Warm the service and the file cache once for each page before timing.
// The static page's own heading marks its first render.
const staticReady = { selector: 'h1', text: 'Day' };
const freshContext = () => browser.newContext();
await measure('/bench-static.html', freshContext, null, staticReady);
const staticTimes = await measure('/bench-static.html', freshContext, null, staticReady);
const breakdown = [];
const appTimes = await measure(benchPage, () => signedInContext(browser, origin, state), breakdown);

await browser.close();
service.kill('SIGTERM');
rmSync(work, { recursive: true, force: true });

const staticMedian = median(staticTimes);
const encoded = median(breakdown.map((run) => run.transfer.encoded));
const decoded = median(breakdown.map((run) => run.transfer.decoded));
const appMedian = median(appTimes);
const rows = [
  ['initial JavaScript (gzip)', kb(initialJs), `${((initialJs / (120 * 1024)) * 100).toFixed(0)}% of the 120 KB budget`],
  ['initial CSS (gzip)', kb(initialCss), ''],
  ['page, entry and styles as served', kb(encoded), `${kb(decoded)} decoded`],
  ['largest lazily loaded module (gzip)', largest ? `${kb(largest.gzip)} (${largest.name})` : 'none', ''],
  [`static page, first render, median of ${runs}`, `${staticMedian.toFixed(1)} ms`, `${kb(appBytes)} page`],
  [`"${benchPage}", first render, median of ${runs}`, `${appMedian.toFixed(1)} ms`, `ratio ${(appMedian / staticMedian).toFixed(2)}× (target < 1.5×)`],
];
for (const [name, value, note] of rows) console.log(`${name.padEnd(44)} ${value.padEnd(36)} ${note}`);

// Each step's median start and end, and its median length as a share of the median total.
// Steps overlap (requests run beside script evaluation), so the shares add up to more than 100%.
const names = [...new Set(breakdown.flatMap((run) => run.rows.map(([name]) => name)))];
const ms = (value) => `${value.toFixed(0)}`.padStart(6);
console.log(`\n"${benchPage}" start-up steps, ms from navigation start (median of ${runs}):`);
console.log(`${'step'.padEnd(44)} ${'start'.padStart(6)} ${'end'.padStart(6)} ${'length'.padStart(6)}  share of total`);
for (const name of names) {
  const seen = breakdown.map((run) => run.rows.find(([row]) => row === name)).filter(Boolean);
  const start = median(seen.map(([, from]) => from));
  const end = median(seen.map(([, , to]) => to));
  const length = median(seen.map(([, from, to]) => to - from));
  const note = seen.length < breakdown.length ? ` (in ${seen.length} of ${breakdown.length} runs)` : '';
  console.log(`${name.padEnd(44)} ${ms(start)} ${ms(end)} ${ms(length)}  ${((length / appMedian) * 100).toFixed(0).padStart(3)}%${note}`);
}
console.log(`${'first render (total)'.padEnd(44)} ${ms(0)} ${ms(appMedian)} ${ms(appMedian)}  100%`);
