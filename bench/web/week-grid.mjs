#!/usr/bin/env node
// The Week grid of a person whose week has 40 rows. Builds the production web client, starts
// the service on the demo seed and, through the service's API, gives the demo member Jordan
// Lee 40 project/phase/activity rows: Morgan Manager makes 8 projects with two phases each,
// allocates Jordan and 5 activities per project, and Jordan logs one entry on each row,
// spread over the seven days of this week. Then it measures what Jordan feels:
//  (a) from navigation to "/week" until the grid is interactive: all 40 rows are in the
//      document and a click on the first cell, sent as soon as the page lets a task run,
//      has put the focus in the cell's text field (a key typed there is then checked to
//      land in it). Both a client-side navigation (the "Week" link, from the light
//      "/my-settings") and a cold load of the address, each in a fresh browser context,
//      beside the same two navigations to "/day" (the same person's 5 or 6 entries of
//      today, interactive once its first entry's editor has the focus) as the baseline;
//  (b) from the Enter that commits hours typed into a cell until the saved totals show
//      (the cell no longer saving, the row total and the day total right, next frame),
//      beside a save's requests sent bare from the page as the baseline: the entry's
//      PATCH, then the reads of the week, the 14 days and the running timer (the page's
//      fourth read after a save, the recent combinations, is left out of it).
// It prints the median and p95 of each, the ratios to the baselines, where the time goes
// (the page's module, each read, React's render and the browser's layout) and the load
// average. A few more runs of each, traced, give the page's main thread: how long it ran,
// how much processor time it got for that and what the time went to (script, style and
// layout, paint, garbage collection), which tells a loaded machine's waiting from the page's
// own work.
// Usage: node bench/web/week-grid.mjs
//   env QUILLET_SERVICE_BIN, QUILLET_BENCH_PORT (default 18781), BENCH_ROUNDS (timed
//       navigations of each kind, default 10), BENCH_SAVES (timed saves, each beside the bare
//       requests, default 20), BENCH_TRACED (traced navigations of each kind and traced
//       saves, default 3), QUILLET_BENCH_DIST (a client already built for the same port,
//       instead of building one)
import { randomUUID } from 'node:crypto';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import {
  buildClient,
  launchBrowser,
  loadAverage,
  quantile,
  signIn,
  signedInContext,
  startService,
} from './lib.mjs';

const port = process.env.QUILLET_BENCH_PORT ?? '18781';
const origin = `http://127.0.0.1:${port}`;
const rounds = Number(process.env.BENCH_ROUNDS ?? 10);
const saves = Number(process.env.BENCH_SAVES ?? 20);
const traces = Number(process.env.BENCH_TRACED ?? 3);
const MANAGER = { name: 'Morgan Manager', email: 'manager@demo.quillet.test' };
const PERSON = { name: 'Jordan Lee', email: 'jordan@demo.quillet.test' };
const PROJECTS = 8;
// Per project: the first phase gets three activities, the second two.
const PHASES = [
  { name: 'Discovery', activities: 3 },
  { name: 'Delivery', activities: 2 },
];
const ROWS = PROJECTS * PHASES.reduce((sum, phase) => sum + phase.activities, 0);

const loadBefore = loadAverage();
const { work, dist } = buildClient(origin, 'quillet-week-bench-');
const service = await startService(
  [
    '--listen',
    `127.0.0.1:${port}`,
    '--db',
    join(work, 'bench.db'),
    '--web-root',
    dist,
    '--seed',
    'demo',
    '--simulated-sign-in',
    '--quiet',
  ],
  60000,
);
const browser = await launchBrowser();

/** Calls the service's API with the access token of a signed-in context's session. */
async function apiAs(context) {
  const refreshed = await context.request.post(`${origin}/api/auth/refresh`);
  if (!refreshed.ok()) throw new Error(`refresh: ${refreshed.status()} ${await refreshed.text()}`);
  const token = (await refreshed.json()).access_token;
  const call = async (method, path, body) => {
    const response = await context.request.fetch(`${origin}/api${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}` },
      data: body,
    });
    if (!response.ok()) {
      throw new Error(`${method} ${path}: ${response.status()} ${await response.text()}`);
    }
    return response.status() === 204 ? null : response.json();
  };
  call.token = token;
  return call;
}

// The calendar rules the page uses: ISO weekdays 1 (Monday) to 7, dates as YYYY-MM-DD.
const addDays = (date, days) => {
  const at = new Date(`${date}T00:00:00Z`);
  at.setUTCDate(at.getUTCDate() + days);
  return at.toISOString().slice(0, 10);
};
const weekStart = (date, startDay) => {
  const weekday = ((new Date(`${date}T00:00:00Z`).getUTCDay() + 6) % 7) + 1;
  return addDays(date, -((weekday - startDay + 7) % 7));
};
// The grid's hours: two decimals from whole hundredths, one trailing zero dropped.
const hours = (seconds) => {
  const hundredths = Math.round(Math.max(0, seconds) / 36);
  const text = `${Math.floor(hundredths / 100)}.${String(hundredths % 100).padStart(2, '0')}`;
  return text.endsWith('0') ? text.slice(0, -1) : text;
};
const hoursOrDash = (seconds) => (seconds === 0 ? '—' : hours(seconds));

// --- The data: projects, phases and allocations by the manager, entries by the person. ---
console.log(`making ${ROWS} rows for ${PERSON.name} through the API …`);
const manager = await signIn(browser, origin, MANAGER);
const staff = await apiAs(manager.context);
const person = (await staff('GET', '/members')).find((member) => member.email === PERSON.email);
if (!person) throw new Error(`${PERSON.email} is not in the demo organisation`);
// Activities that count as worked time and fit any phase.
const activities = (await staff('GET', '/tasks'))
  .filter(
    (task) => !task.archivedAt && task.entryTypeProductive !== false && !task.phaseIds?.length,
  )
  .slice(0, Math.max(...PHASES.map((phase) => phase.activities)));
if (activities.length < Math.max(...PHASES.map((phase) => phase.activities))) {
  throw new Error(`the demo seed has only ${activities.length} activities that fit any phase`);
}
const effective = new Date().toISOString();
const rows = [];
for (let n = 1; n <= PROJECTS; n += 1) {
  const project = await staff('POST', '/projects/manual', {
    project: {
      client_id: null,
      name: `Week bench ${String(n).padStart(2, '0')}`,
      type: 'tm',
      bill_by: 'project',
      hourly_rate_minor: 15000,
      fee_minor: null,
      budget_by: 'none',
      budget_amount: null,
      budget_is_monthly: false,
      over_budget_pct: null,
    },
    client_name: 'Week Bench Client',
    phases: PHASES.map((phase) => ({
      name: phase.name,
      pricing_model: 'time_and_materials',
      bill_by: 'project',
      invoice_by: 'actuals',
      effective_from: effective,
      hourly_rate_minor: 15000,
      fixed_fee_minor: null,
      budget: null,
    })),
  });
  const phases = await staff('GET', `/projects/${project.id}/phases`);
  await staff('POST', `/projects/${project.id}/user-assignments`, {
    user_id: person.id,
    is_project_manager: false,
    use_default_rates: true,
  });
  for (const wanted of PHASES) {
    const phase = phases.find((candidate) => candidate.name === wanted.name);
    if (!phase) throw new Error(`project ${project.name} has no phase ${wanted.name}`);
    for (const activity of activities.slice(0, wanted.activities)) {
      await staff('POST', `/projects/${project.id}/task-assignments`, {
        task_id: activity.id,
        phase_id: phase.id,
        billable: true,
      });
      rows.push({ projectId: project.id, phaseId: phase.id, taskId: activity.id });
    }
  }
}
await manager.context.close();

const signedIn = await signIn(browser, origin, PERSON);
const own = await apiAs(signedIn.context);
const today = await signedIn.page.evaluate(() => {
  const now = new Date();
  const pad = (value) => String(value).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
});
const first = weekStart(today, (await own('GET', '/orgs/me')).weekStartDay ?? 1);
const dates = Array.from({ length: 7 }, (_, day) => addDays(first, day));
// One entry per row, on each day of the week in turn, of 1 to 2½ hours.
const created = [];
for (const [index, row] of rows.entries()) {
  const entry = await own('POST', '/time-entries', {
    project_id: row.projectId,
    task_id: row.taskId,
    phase_id: row.phaseId,
    spent_date: dates[index % 7],
    hours_seconds: 3600 + (index % 4) * 1800,
    notes: null,
    idempotency_key: randomUUID(),
  });
  created.push(entry);
}
// The bare-request baseline writes to an entry three weeks back, outside the week and the
// 14 days the grid reads, so that it never changes what the grid shows.
const spare = await own('POST', '/time-entries', {
  project_id: rows[0].projectId,
  task_id: rows[0].taskId,
  phase_id: rows[0].phaseId,
  spent_date: addDays(first, -21),
  hours_seconds: 3600,
  notes: null,
  idempotency_key: randomUUID(),
});
const todayCount = created.filter((entry) => entry.spentDate === today).length;
const state = await signedIn.context.storageState();
// The person's own tab waits on a page that reads nothing until the saves.
await signedIn.page.goto(`${origin}/my-settings`);

// --- (a) Navigation to an interactive page. ---
const PAGES = {
  week: {
    path: '/week',
    link: 'Week',
    rows: 'table[aria-label="Week timesheet"] tbody tr.week-activity-row',
    count: ROWS,
    control: 'table[aria-label="Week timesheet"] button[data-cell-day]',
    field: 'input.week-cell-input',
  },
  day: {
    path: '/day',
    link: 'Day',
    rows: 'ul.day-entries > li',
    count: todayCount,
    control: 'ul.day-entries button[aria-label^="Edit entry:"]',
    field: '.day-entry-editor input',
  },
};

// In the page: when the list is complete, a click on its first control in the next task
// the page lets run, and the moment that control's text field takes the focus. A
// client-side navigation starts at the click on its link, a cold load at navigation start.
const watcher = ({ rows, count, control, field, link }) => {
  performance.setResourceTimingBufferSize(5000);
  const mark = { start: link ? null : 0, rows: null, focused: null };
  window.__nav = mark;
  if (link) {
    document.addEventListener(
      'click',
      (event) => {
        if (mark.start === null && event.target.closest?.(`a[href="${link}"]`)) {
          mark.start = event.timeStamp;
        }
      },
      true,
    );
  }
  document.addEventListener(
    'focusin',
    (event) => {
      if (mark.rows !== null && mark.focused === null && event.target.matches?.(field)) {
        mark.focused = performance.now();
        performance.mark('bench:focused');
      }
    },
    true,
  );
  const observer = new MutationObserver(() => {
    if (mark.start === null || mark.rows !== null) return;
    if (document.querySelectorAll(rows).length < count) return;
    mark.rows = performance.now();
    observer.disconnect();
    setTimeout(() => document.querySelector(control)?.click(), 0);
  });
  observer.observe(document, { childList: true, subtree: true });
};

// In the page: the service reads and the script and style downloads between the navigation's
// start and the complete list, for the breakdown of where the time went.
const traffic = ({ from, to }) =>
  performance
    .getEntriesByType('resource')
    .filter((entry) => entry.startTime >= from - 1 && entry.startTime <= to)
    .map((entry) => {
      const url = new URL(entry.name);
      return {
        path: url.pathname,
        search: url.search,
        start: entry.startTime - from,
        end: entry.responseEnd - from,
      };
    });

// Names a request by its path: the write to one entry, and the time-entry reads by the days
// they ask for.
const requestName = ({ path, search }) => {
  const name = path.replace(/^\/api/, '');
  if (/^\/time-entries\/[0-9a-f-]{36}$/.test(name)) return 'write /time-entries/{id}';
  if (name !== '/time-entries') return name;
  const asked = new URLSearchParams(search).get('from');
  return asked === first ? '/time-entries (the week)' : '/time-entries (the 14 days)';
};

// What the page's main thread did in the `spanMs` before the user-timing mark `name`, from a
// Chromium trace: how long it ran tasks, how much processor time it got for them (on a
// loaded machine far less: the rest it waited for a core), and that time by kind of work.
// The rest of the span it was idle, waiting for the service or a timer.
const TRACED = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'toplevel',
  'v8',
  'blink.user_timing',
];
const WORK = [
  ['garbage collection', /GC/],
  ['style and layout', /Style|Layout|InlineNode|Shape/],
  ['paint and compositing', /Paint|Commit|Layer|Composit|CullRect|Raster/],
  ['script (React and the page)', /FunctionCall|Script|^v8\.|^V8\.|Microtask|Timer|Event|Frame/],
];
function mainThread(trace, name, spanMs) {
  const parsed = JSON.parse(trace);
  const events = parsed.traceEvents ?? parsed;
  const mark = events.findLast((event) => event.name === name);
  if (!mark) throw new Error(`the trace has no mark ${name}`);
  const [from, to] = [mark.ts - spanMs * 1000, mark.ts];
  const thread = events
    .filter(
      (event) =>
        event.pid === mark.pid &&
        event.tid === mark.tid &&
        event.ph === 'X' &&
        event.dur !== undefined &&
        event.ts < to &&
        event.ts + event.dur > from,
    )
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Each event's own processor time is its thread time less its children's, cut to the span.
  const use = {
    busy: 0,
    cpu: 0,
    work: Object.fromEntries([...WORK, ['other']].map(([k]) => [k, 0])),
  };
  const open = [];
  const share = (event) =>
    (Math.min(to, event.ts + event.dur) - Math.max(from, event.ts)) / (event.dur || 1);
  const own = new Map(thread.map((event) => [event, event.tdur ?? event.dur]));
  for (const event of thread) {
    while (open.length && open.at(-1).ts + open.at(-1).dur <= event.ts) open.pop();
    const parent = open.at(-1);
    if (parent) own.set(parent, own.get(parent) - (event.tdur ?? event.dur));
    else {
      use.busy += share(event) * event.dur;
      use.cpu += share(event) * (event.tdur ?? event.dur);
    }
    open.push(event);
  }
  for (const [event, time] of own) {
    const kind = WORK.find(([, pattern]) => pattern.test(event.name))?.[0] ?? 'other';
    use.work[kind] += Math.max(0, time) * share(event);
  }
  const ms = (micro) => micro / 1000;
  return {
    span: spanMs,
    busy: ms(use.busy),
    cpu: ms(use.cpu),
    work: Object.fromEntries(Object.entries(use.work).map(([kind, micro]) => [kind, ms(micro)])),
  };
}

async function navigate(kind, how, traced = false) {
  const target = PAGES[kind];
  const context = await signedInContext(browser, origin, state);
  const options = { ...target, link: how === 'link' ? target.path : null };
  try {
    const page = await context.newPage();
    if (how === 'link') {
      await page.goto(`${origin}/my-settings`);
      await page.getByRole('heading', { level: 1, name: 'My settings' }).waitFor();
      await page.evaluate(watcher, options);
      if (traced) await browser.startTracing(page, { categories: TRACED });
      await page
        .getByRole('navigation', { name: 'Main' })
        .getByRole('link', { name: target.link, exact: true })
        .click();
    } else {
      await context.addInitScript(watcher, options);
      if (traced) await browser.startTracing(page, { categories: TRACED });
      await page.goto(`${origin}${target.path}`);
    }
    await page.waitForFunction(() => window.__nav?.focused != null, null, { timeout: 60000 });
    const mark = await page.evaluate(() => window.__nav);
    const thread = traced
      ? mainThread(await browser.stopTracing(), 'bench:focused', mark.focused - mark.start)
      : null;
    const shown = await page.locator(target.rows).count();
    if (shown !== target.count)
      throw new Error(`${target.path} shows ${shown} rows, not ${target.count}`);
    // The field that has the focus takes a typed key.
    await page.keyboard.type('7');
    const typed = await page.evaluate(() => document.activeElement?.value ?? '');
    if (!typed.includes('7'))
      throw new Error(`${target.path}: a key typed in the field gave "${typed}"`);
    // Escape leaves the field without saving, so that closing the page cannot commit the key.
    await page.keyboard.press('Escape');
    await page.locator(target.field).waitFor({ state: 'detached' });
    const requests = await page.evaluate(traffic, { from: mark.start, to: mark.rows });
    return {
      rows: mark.rows - mark.start,
      interactive: mark.focused - mark.start,
      requests,
      thread,
    };
  } finally {
    await context.close();
  }
}

const NAVIGATIONS = [
  ['week', 'link', '"/week", client-side (the Week link)'],
  ['day', 'link', '"/day", client-side (baseline)'],
  ['week', 'cold', '"/week", cold load of the address'],
  ['day', 'cold', '"/day", cold load (baseline)'],
];
const navigations = new Map(NAVIGATIONS.map(([kind, how]) => [`${kind} ${how}`, []]));
console.log(`timing ${rounds} rounds of four navigations …`);
// One warm-up round fills the service's and the file system's caches before timing.
for (let round = -1; round < rounds; round += 1) {
  for (const [kind, how] of NAVIGATIONS) {
    const result = await navigate(kind, how);
    if (round >= 0) navigations.get(`${kind} ${how}`).push(result);
  }
}
// Traced apart from the timed rounds, since tracing slows the page down.
const tracedNavigations = new Map(NAVIGATIONS.map(([kind, how]) => [`${kind} ${how}`, []]));
console.log(`tracing ${traces} more rounds for the main thread's share …`);
for (let round = 0; round < traces; round += 1) {
  for (const [kind, how] of NAVIGATIONS) {
    tracedNavigations.get(`${kind} ${how}`).push((await navigate(kind, how, true)).thread);
  }
}

// --- (b) Typing hours into a cell until the saved totals show. ---
const page = signedIn.page;
await page.goto(`${origin}/week`);
const grid = 'table[aria-label="Week timesheet"]';
await page
  .locator(`${grid} tbody tr.week-activity-row`)
  .nth(ROWS - 1)
  .waitFor();

// The grid as the page shows it: each row's seconds per day, read from the cells' labels.
const model = await page.evaluate((table) => {
  const seconds = (label) => {
    const match = /, ([\d.]+) hours/.exec(label ?? '');
    return match ? Math.round(Number(match[1]) * 3600) : 0;
  };
  return [...document.querySelectorAll(`${table} tbody tr.week-activity-row`)].map((row) =>
    [...row.querySelectorAll('button[data-cell-day]')].map((cell) =>
      seconds(cell.getAttribute('aria-label')),
    ),
  );
}, grid);
const modelTotal = () => model.flat().reduce((sum, seconds) => sum + seconds, 0);
const createdTotal = created.reduce((sum, entry) => sum + entry.hoursSeconds, 0);
if (model.length !== ROWS || modelTotal() !== createdTotal) {
  throw new Error(
    `the grid holds ${model.length} rows and ${modelTotal()} s, not ${ROWS} and ${createdTotal}`,
  );
}

// In the page: per Enter in a cell's field, when the cell first shows the new hours as
// saving, when it stops saving with the row and day totals right, and the frame after.
const saveRecorder = (table) => {
  performance.setResourceTimingBufferSize(5000);
  window.__saves = [];
  let current = null;
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'Enter' || !event.target.matches?.('input.week-cell-input')) return;
      current = {
        start: event.timeStamp,
        shown: null,
        saved: null,
        frame: null,
        ...window.__expect,
      };
      window.__saves.push(current);
    },
    true,
  );
  new MutationObserver(() => {
    const save = current;
    if (!save || save.saved !== null) return;
    const row = document.querySelectorAll(`${table} tbody tr.week-activity-row`)[save.row];
    const cell = row?.querySelector(`button[data-cell-day="${save.day}"]`);
    if (!cell) return;
    const saving = cell.querySelector('.week-cell-saving') !== null;
    const shows = cell.childNodes[0]?.textContent === save.cell;
    if (save.shown === null && saving && shows) save.shown = performance.now();
    const rowTotal = row.querySelector('td.week-total-col')?.textContent;
    const dayTotal = document.querySelectorAll(`${table} tfoot td.week-sum`)[save.day]?.textContent;
    if (
      save.shown !== null &&
      !saving &&
      shows &&
      rowTotal === save.rowTotal &&
      dayTotal === save.dayTotal
    ) {
      save.saved = performance.now();
      performance.mark('bench:saved');
      // The frame's own time stamp can be older than the change on a busy thread; the
      // callback's clock is not.
      requestAnimationFrame(() => {
        save.frame = performance.now();
      });
    }
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
};
await page.evaluate(saveRecorder, grid);

// In the page: a save's requests sent bare with the person's token: the PATCH, then the
// week's entries, the 14 days' entries and the running timer together (not the recent
// combinations, which the page reads too).
const bare = async ({ token, id, seconds, reads }) => {
  const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' };
  const start = performance.now();
  const written = await fetch(`/api/time-entries/${id}`, {
    method: 'PATCH',
    headers,
    body: JSON.stringify({ hours_seconds: seconds }),
  });
  if (!written.ok) throw new Error(`PATCH answered ${written.status}`);
  await written.json();
  const patched = performance.now();
  await Promise.all(
    reads.map(async (path) => {
      const read = await fetch(path, { headers });
      if (!read.ok) throw new Error(`${path} answered ${read.status}`);
      return read.json();
    }),
  );
  return { total: performance.now() - start, patch: patched - start };
};
const reads = [
  `/api/time-entries?from=${first}&to=${dates[6]}&user_id=${person.id}`,
  `/api/time-entries?from=${addDays(today, -13)}&to=${today}&user_id=${person.id}`,
  '/api/time-entries/timer/current',
];

const VALUES = [5400, 8100, 2700, 11700, 4500];
const saved = [];
const bareTimes = [];
console.log(`timing ${saves} saves, each beside the same requests sent bare …`);
// Types the next value into the next row's cell holding its entry, presses Enter and waits
// for the saved totals; answers the recorder's times and the requests made meanwhile.
let next = 0;
async function saveOnce(traced) {
  const row = (next * 7) % ROWS;
  next += 1;
  const day = model[row].findIndex((seconds) => seconds > 0);
  const seconds = VALUES.find((value) => value !== model[row][day]);
  model[row][day] = seconds;
  const rowTotal = model[row].reduce((sum, value) => sum + value, 0);
  const dayTotal = model.reduce((sum, cells) => sum + cells[day], 0);
  await page
    .locator(`${grid} tbody tr.week-activity-row`)
    .nth(row)
    .locator(`button[data-cell-day="${day}"]`)
    .click();
  await page.locator('input.week-cell-input').waitFor();
  await page.keyboard.type(hours(seconds));
  const expect = {
    row,
    day,
    cell: hours(seconds),
    rowTotal: hoursOrDash(rowTotal),
    dayTotal: hoursOrDash(dayTotal),
  };
  await page.evaluate((wanted) => {
    window.__expect = wanted;
  }, expect);
  if (traced) await browser.startTracing(page, { categories: TRACED });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.__saves.at(-1)?.frame != null, null, { timeout: 60000 });
  const save = await page.evaluate(() => window.__saves.at(-1));
  const thread = traced
    ? mainThread(await browser.stopTracing(), 'bench:saved', save.saved - save.start)
    : null;
  const requests = await page.evaluate(traffic, { from: save.start, to: save.saved });
  return { ...save, requests, thread };
}

// A fresh token: the one from the setup may be near its quarter of an hour by now.
const bareToken = (await apiAs(signedIn.context)).token;
for (let index = 0; index < saves; index += 1) {
  saved.push(await saveOnce(false));
  bareTimes.push(
    await page.evaluate(bare, {
      token: bareToken,
      id: spare.id,
      seconds: index % 2 ? 3600 : 5400,
      reads,
    }),
  );
}
const tracedSaves = [];
for (let index = 0; index < traces; index += 1) tracedSaves.push((await saveOnce(true)).thread);
const weekTotal = await page.locator(`${grid} tfoot td.week-total-col`).textContent();
if (weekTotal !== hours(modelTotal())) {
  throw new Error(`the week total shows ${weekTotal}, not ${hours(modelTotal())}`);
}

const loadAfter = loadAverage();
await browser.close();
service.kill('SIGTERM');
rmSync(work, { recursive: true, force: true });

// --- The figures. ---
const median = (values) => quantile(values, 0.5);
const ms = (value) => `${Math.round(value).toLocaleString('en-GB')} ms`;
const cols = (name, ...values) =>
  console.log(`${name.padEnd(44)}${values.map((value) => String(value).padStart(12)).join('')}`);

console.log(
  `\n${PERSON.name}'s week of ${first}: ${ROWS} rows on ${PROJECTS} projects of ${PHASES.length} phases, ` +
    `${todayCount} entries today (${today}) for "/day"`,
);
console.log(`load average (1, 5, 15 min): ${loadBefore} before, ${loadAfter} after`);

console.log(
  `\n(a) navigation until interactive, ${rounds} of each (ms from the click or navigation start)`,
);
cols('', 'median', 'p95', 'rows shown', 'ratio');
const baselineOf = { 'week link': 'day link', 'week cold': 'day cold' };
for (const [kind, how, label] of NAVIGATIONS) {
  const results = navigations.get(`${kind} ${how}`);
  const times = results.map((result) => result.interactive);
  const base = baselineOf[`${kind} ${how}`];
  const ratio = base
    ? `${(median(times) / median(navigations.get(base).map((result) => result.interactive))).toFixed(2)}×`
    : '';
  cols(
    label,
    ms(median(times)),
    ms(quantile(times, 0.95)),
    ms(median(results.map((r) => r.rows))),
    ratio,
  );
}
for (const how of ['link', 'cold']) {
  const p95 = quantile(
    navigations.get(`week ${how}`).map((result) => result.interactive),
    0.95,
  );
  console.log(
    `target: "/week" ${how === 'link' ? 'client-side' : 'cold load'} interactive under 300 ms (p95): ${p95 < 300 ? 'met' : 'NOT met'}`,
  );
}

// Each step's median start, end and length over the runs that had it, in ms from the start;
// a request made more than once in a run is numbered.
function printSteps(title, runs) {
  console.log(`\n${title}`);
  cols('step', 'start', 'end', 'length');
  const steps = new Map();
  for (const run of runs) {
    const seen = new Map();
    for (const [name, start, end] of run) {
      seen.set(name, (seen.get(name) ?? 0) + 1);
      const label = seen.get(name) > 1 ? `${name} #${seen.get(name)}` : name;
      if (!steps.has(label)) steps.set(label, []);
      steps.get(label).push([start, end]);
    }
  }
  for (const [name, spans] of steps) {
    const note = spans.length < runs.length ? ` (${spans.length} of ${runs.length})` : '';
    cols(
      name,
      Math.round(median(spans.map(([start]) => start))),
      Math.round(median(spans.map(([, end]) => end))),
      Math.round(median(spans.map(([start, end]) => end - start))) + note,
    );
  }
}

// The service requests of a run, and the last answer that came before `until`: answers
// still out then did not hold up what was measured.
const apiSteps = (requests, until) => {
  const api = requests.filter((request) => request.path.startsWith('/api/'));
  const answered = api.filter((request) => request.end <= until).map((request) => request.end);
  return {
    steps: api.map((request) => [requestName(request), request.start, request.end]),
    count: api.length,
    last: Math.max(0, ...answered),
  };
};

const navigationSteps = (result) => {
  const assets = result.requests.filter((request) => request.path.startsWith('/assets/'));
  const api = apiSteps(result.requests, result.rows);
  return [
    ...(assets.length
      ? [
          [
            'scripts and styles',
            Math.min(...assets.map((request) => request.start)),
            Math.max(...assets.map((request) => request.end)),
          ],
        ]
      : []),
    ...api.steps,
    ['render: last answer → rows shown', api.last, result.rows],
    ['rows shown → first field focused', result.rows, result.interactive],
  ];
};
for (const [how, label] of [
  ['link', 'client-side'],
  ['cold', 'cold load'],
]) {
  printSteps(
    `"/week", ${label}: where the time goes (medians, ms from the start)`,
    navigations.get(`week ${how}`).map(navigationSteps),
  );
}

const totals = saved.map((save) => save.frame - save.start);
const shownAt = saved.map((save) => save.shown - save.start);
const bareTotals = bareTimes.map((time) => time.total);
console.log(`\n(b) typing hours into a cell until the saved totals show, ${saves} saves`);
cols('', 'median', 'p95', 'ratio');
cols(
  'Enter → saved totals shown (next frame)',
  ms(median(totals)),
  ms(quantile(totals, 0.95)),
  `${(median(totals) / median(bareTotals)).toFixed(2)}×`,
);
cols('Enter → new hours shown as saving', ms(median(shownAt)), ms(quantile(shownAt, 0.95)), '');
cols(
  'bare PATCH, then the three reads (baseline)',
  ms(median(bareTotals)),
  ms(quantile(bareTotals, 0.95)),
  '',
);
cols('  of which the bare PATCH', ms(median(bareTimes.map((time) => time.patch))), '', '');

const saveSteps = (save) => {
  const until = save.saved - save.start;
  const api = apiSteps(save.requests, until);
  return [
    ...api.steps,
    ['render: last answer → saved totals shown', api.last, until],
    ['saved totals shown → next frame', until, save.frame - save.start],
  ];
};
printSteps('a save: where the time goes (medians, ms from the Enter)', saved.map(saveSteps));
const perSave = saved.map((save) => apiSteps(save.requests, save.saved - save.start).count);
console.log(`service requests per save: median ${median(perSave)}, most ${Math.max(...perSave)}`);

// The main thread's medians over the traced runs: a span much longer than the processor time
// it got was spent waiting, for the service, or for a core on a loaded machine.
console.log(`\nthe page's main thread in ${traces} traced runs of each (medians, ms)`);
cols('', 'span', 'running', 'processor', ...WORK.map(([kind]) => kind.split(' ')[0]), 'other');
const threadRow = (label, runs) =>
  cols(
    label,
    ...[
      runs.map((run) => run.span),
      runs.map((run) => run.busy),
      runs.map((run) => run.cpu),
      ...[...WORK, ['other']].map(([kind]) => runs.map((run) => run.work[kind])),
    ].map((values) => Math.round(median(values))),
  );
for (const [kind, how, label] of NAVIGATIONS) {
  threadRow(label.replace(/ \(.*\)$/, ''), tracedNavigations.get(`${kind} ${how}`));
}
threadRow('a save, Enter → saved totals shown', tracedSaves);
