#!/usr/bin/env node
// Filter-as-you-type on the Projects page with the bench seed's 2,000 projects: builds the
// production web client, starts the service on the bench seed, signs in as the bench
// organisation's administrator, opens "/projects?status=all" and types a search one key at
// a time, then deletes it again. For each keystroke it takes the time from the input event
// to the first frame after the page stopped changing (the filter, the sort and React's
// render of the table), and prints the median and p95 against the 16 ms of one frame.
// Usage: node bench/web/projects-filter.mjs
//   env QUILLET_SERVICE_BIN, QUILLET_BENCH_PORT (default 18831), BENCH_ROUNDS (default 3),
//       BENCH_SEARCH (the text typed, default "client 07 project 3"),
//       QUILLET_BENCH_DB (a database the bench seed already filled, copied instead of seeding)
import { copyFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { buildClient, launchBrowser, loadAverage, quantile, signIn, startService } from './lib.mjs';

const port = process.env.QUILLET_BENCH_PORT ?? '18831';
const origin = `http://127.0.0.1:${port}`;
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const search = process.env.BENCH_SEARCH ?? 'client 07 project 3';
const { work, dist } = buildClient(origin, 'quillet-filter-bench-');

const database = join(work, 'bench.db');
if (process.env.QUILLET_BENCH_DB) copyFileSync(process.env.QUILLET_BENCH_DB, database);
else console.log('seeding the bench organisations (takes a minute) …');
const service = await startService(
  ['--listen', `127.0.0.1:${port}`, '--db', database, '--web-root', dist, '--seed', 'bench', '--simulated-sign-in', '--quiet'],
  600000,
);

const browser = await launchBrowser();

// Per keystroke: when its input event happened, when the page last changed after it, and
// the first animation frame after that change (the frame that shows the result).
const recorder = () => {
  window.__keys = [];
  let current = null;
  let last = 0;
  document.addEventListener(
    'input',
    (event) => {
      const mine = { start: event.timeStamp, changed: event.timeStamp, frame: null };
      current = mine;
      window.__keys.push(mine);
      // A key that changes nothing on the page (a second space) still ends with a frame.
      requestAnimationFrame((at) => {
        if (mine.changed === mine.start && mine.frame === null) mine.frame = at;
      });
    },
    true,
  );
  new MutationObserver(() => {
    if (!current) return;
    current.changed = performance.now();
    current.frame = null;
    last = current.changed;
    const mine = current;
    requestAnimationFrame((at) => {
      if (mine.changed === last && mine.frame === null) mine.frame = at;
    });
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
};

// Resolves once the count shows `expected` and a frame has followed the last change.
const settled = (expected) =>
  new Promise((done, fail) => {
    const given = performance.now();
    const check = () => {
      const key = window.__keys.at(-1);
      const count = document.querySelector('.projects-count')?.textContent;
      if (key && key.frame !== null && count === expected) done();
      else if (performance.now() - given > 60000) fail(new Error(`expected "${expected}", the page shows "${count}"`));
      else setTimeout(check, 10);
    };
    check();
  });

// The Projects page's own search rule: every token of the typed text, trimmed, lower-cased
// and with runs of white space made one, is in the project's name, code or client name.
const normalise = (text) => (text ? text.trim().toLocaleLowerCase().replace(/\s+/g, ' ') : '');
const matcher = (projects, clients) => {
  const names = new Map(clients.map((client) => [client.id, client.name]));
  const haystacks = projects.map((project) =>
    [project.name, project.code, project.clientId ? (names.get(project.clientId) ?? '') : '']
      .map(normalise)
      .filter((part) => part !== '')
      .join(' '),
  );
  return (text) => {
    const tokens = normalise(text).split(' ').filter((token) => token !== '');
    return haystacks.filter((haystack) => tokens.every((token) => haystack.includes(token))).length;
  };
};

const { page } = await signIn(browser, origin, {
  name: 'Bench Person',
  email: 'person01@bench07.quillet.test',
});

await page.addInitScript(recorder);
const opened = Date.now();
const listRead = page.waitForResponse((r) => r.url().endsWith('/api/projects?status=all'));
const clientsRead = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/clients');
await page.goto(`${origin}/projects?status=all`);
const projects = await (await listRead).json();
// Client names count when the service answers them (the page reads them the same way).
const clientsAnswer = await clientsRead;
const matches = matcher(projects, clientsAnswer.ok() ? await clientsAnswer.json() : []);
const box = page.getByRole('searchbox', { name: 'Search' });
const count = page.getByText(/^Showing \d+ of \d+ projects$/);
await count.waitFor({ timeout: 60000 });
await page.locator('tbody tr').first().waitFor();
const shown = await count.textContent();
const openMs = Date.now() - opened;
const rows = await page.locator('tbody tr').count();

const times = [];
const narrowing = [];
for (let round = 0; round < rounds; round += 1) {
  await box.click();
  for (let step = 1; step < 2 * search.length + 1; step += 1) {
    const typing = step <= search.length;
    const key = typing ? search[step - 1] : 'Backspace';
    const text = typing ? search.slice(0, step) : search.slice(0, 2 * search.length - step);
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    await page.evaluate(settled, `Showing ${matches(text)} of ${projects.length} projects`);
  }
  const keys = await page.evaluate(() => window.__keys.splice(0));
  keys.forEach((key, index) => {
    if (key.frame === null) return;
    times.push(key.frame - key.start);
    if (index < search.length) narrowing.push(key.frame - key.start);
  });
}
const after = await count.textContent();

await browser.close();
service.kill('SIGTERM');
rmSync(work, { recursive: true, force: true });

const ms = (value) => `${value.toFixed(1)} ms`;
console.log(`"/projects?status=all": ${shown} (${rows} table rows), shown ${openMs} ms after navigation`);
console.log(`typed "${search}" and deleted it again, ${rounds} rounds, ${times.length} keystrokes; ended with ${after}`);
console.log(`load average: ${loadAverage()}`);
console.log(`${'keystrokes'.padEnd(28)} ${'median'.padStart(10)} ${'p95'.padStart(10)} ${'max'.padStart(10)}`);
for (const [name, values] of [
  ['all', times],
  ['typing (list narrows)', narrowing],
]) {
  console.log(
    `${name.padEnd(28)} ${ms(quantile(values, 0.5)).padStart(10)} ${ms(quantile(values, 0.95)).padStart(10)} ${ms(Math.max(...values)).padStart(10)}`,
  );
}
const p95 = quantile(times, 0.95);
console.log(`target under 16 ms per keystroke (p95): ${p95 < 16 ? 'met' : 'NOT met'}`);
