import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, inject } from 'vitest';
import { PEOPLE_TIME_ZONE } from './peopleTimeZone';

const require = createRequire(import.meta.url);

export const origin = () => inject('serviceOrigin');

/** Debian's Chromium; Playwright gives every launch its own fresh profile directory. */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.QUILLET_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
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

/** A browser context (its own cookies and storage) on a computer in the people's time zone. */
export function personContext(browser: Browser): Promise<BrowserContext> {
  return browser.newContext({ timezoneId: PEOPLE_TIME_ZONE });
}

/**
 * One browser for the file and a fresh context (cookies, storage) for each test.
 * Call at the top of a test file; the returned function gives the current test's context.
 */
export function freshContextPerTest(): () => BrowserContext {
  let browser: Browser | undefined;
  let context: BrowserContext | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  let events: string[] = [];
  beforeEach(async () => {
    context = await personContext(browser!);
    events = [];
    context.on('page', (page) => recordPageEvents(page, events));
  });
  afterEach(async ({ task }) => {
    if (context && task.result?.state === 'fail') await keepEvidence(context, task, events);
    await context?.close();
  });
  return () => {
    if (!context) throw new Error('no browser context outside a test');
    return context;
  };
}

/** What a page did that a failure's reader needs: errors it logged, requests that failed. */
function recordPageEvents(page: Page, events: string[]): void {
  const at = () => new Date().toISOString().slice(11, 23);
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning')
      events.push(`${at()} console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => events.push(`${at()} page error: ${error.message}`));
  page.on('requestfailed', (request) =>
    events.push(
      `${at()} ${request.method()} ${request.url()} failed: ${request.failure()?.errorText}`,
    ),
  );
  page.on('response', (response) => {
    if (response.status() >= 400)
      events.push(
        `${at()} ${response.request().method()} ${response.url()} → ${response.status()}`,
      );
  });
}

/**
 * Keeps what each open page showed when a test failed (a screenshot, its accessibility tree
 * and the page's errors) under build/reports/e2e-failures, so a failure seen once can be
 * understood without running it again.
 */
async function keepEvidence(
  context: BrowserContext,
  task: { name: string; file?: { name: string } },
  events: readonly string[],
): Promise<void> {
  const folder =
    process.env.QUILLET_E2E_EVIDENCE ??
    fileURLToPath(new URL('../../build/reports/e2e-failures', import.meta.url));
  mkdirSync(folder, { recursive: true });
  const base = `${basename(task.file?.name ?? 'e2e', '.e2e.ts')}-${task.name}`
    .replace(/[^A-Za-z0-9-]+/g, '-')
    .slice(0, 120);
  const lines = [`test: ${task.name}`, '', 'events:', ...events, ''];
  for (const [index, page] of context.pages().entries()) {
    try {
      await page.screenshot({ path: join(folder, `${base}-${index}.png`), fullPage: true });
      lines.push(`page ${index}: ${page.url()}`, await page.locator('body').ariaSnapshot(), '');
    } catch (error) {
      lines.push(`page ${index}: ${page.url()} (no snapshot: ${String(error)})`, '');
    }
  }
  writeFileSync(join(folder, `${base}.txt`), lines.join('\n'));
}

/** A word no other test or run uses, so each test finds only its own records. */
export const unique = () =>
  `q${Date.now().toString(36)}${Math.floor(Math.random() * 36 ** 4).toString(36)}`;

export const ADMIN = { name: 'Alex Admin', email: 'admin@demo.quillet.test' };
export const MANAGER = { name: 'Morgan Manager', email: 'manager@demo.quillet.test' };
export const MEMBER = { name: 'Sam Member', email: 'member@demo.quillet.test' };

/** Completes the sign-in from the sign-in page through the simulated Smartsheet form. */
export async function signIn(page: Page, who: { name: string; email: string }): Promise<void> {
  await page.getByRole('button', { name: 'Sign in with Smartsheet' }).click();
  await page.getByLabel('Name').fill(who.name);
  await page.getByLabel('Email').fill(who.email);
  await page.getByRole('button', { name: 'Continue' }).click();
}

export async function signedInPage(
  context: BrowserContext,
  who = ADMIN,
  path = '/day',
): Promise<Page> {
  const page = await context.newPage();
  await page.goto(`${origin()}${path}`);
  await signIn(page, who);
  // Sign-in lands on /day; another path follows a second navigation, so wait for the address.
  await page.waitForURL((url) => url.pathname === path);
  // The session is restored from the refresh cookie after the landing; wait for the signed-in shell.
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  return page;
}

/** Calls the service with the signed-in page's token, as the page's own requests do. */
export async function serviceCall(
  page: Page,
  method: string,
  path: string,
  body?: unknown,
): Promise<{ status: number; body: unknown }> {
  return page.evaluate(
    async ({ base, method, path, body }) => {
      const response = await fetch(`${base}${path}`, {
        method,
        headers: {
          Authorization: `Bearer ${localStorage.getItem('hl_at')}`,
          'Content-Type': 'application/json',
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      return { status: response.status, body: text ? (JSON.parse(text) as unknown) : null };
    },
    { base: `${origin()}/api`, method, path, body },
  );
}

/** A service call that must succeed; returns the response body. */
export async function api(
  page: Page,
  method: string,
  path: string,
  body?: unknown,
): Promise<unknown> {
  const response = await serviceCall(page, method, path, body);
  if (response.status < 200 || response.status > 299)
    throw new Error(`${method} ${path}: ${response.status} ${JSON.stringify(response.body)}`);
  return response.body;
}

const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

export interface AxeViolation {
  id: string;
  impact: string | null;
  help: string;
  nodes: { target: string[] }[];
}

/** Runs axe-core in the page and returns the serious and critical violations. */
export async function seriousViolations(page: Page): Promise<AxeViolation[]> {
  // Evaluated by the browser's automation channel, which the page's Content Security
  // Policy rightly does not cover; an injected script tag would be refused by it.
  await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(): Promise<{ violations: AxeViolation[] }> } })
      .axe;
    const result = await axe.run();
    return result.violations.map(({ id, impact, help, nodes }) => ({
      id,
      impact,
      help,
      nodes: nodes.map((node) => ({ target: node.target as string[] })),
    }));
  });
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}
