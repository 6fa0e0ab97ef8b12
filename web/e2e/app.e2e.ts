import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  ADMIN,
  MEMBER,
  freshContextPerTest,
  origin,
  seriousViolations,
  signIn,
  signedInPage,
} from './browser';

const browserContext = freshContextPerTest();

const path = (page: Page) => {
  const url = new URL(page.url());
  return `${url.pathname}${url.search}`;
};
const heading = (page: Page, name: string) =>
  page.getByRole('heading', { level: 1, name, exact: true });

describe('session', () => {
  it('signs in through the browser flow, survives a reload on the refresh cookie, and signs out', async () => {
    const page = await browserContext().newPage();
    await page.goto(`${origin()}/day`);
    await expect.poll(() => path(page)).toBe('/login?from=%2Fday');
    await signIn(page, ADMIN);
    await heading(page, 'Today').waitFor();
    expect(await page.title()).toBe('Day · Quillet Time');

    // Without the stored token only the refresh cookie can bring the session back.
    await page.evaluate(() => localStorage.removeItem('hl_at'));
    await page.reload();
    await heading(page, 'Today').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('hl_at'))).toBeTruthy();

    await page.getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => path(page)).toBe('/login');
    await page.goto(`${origin()}/week`);
    await expect.poll(() => path(page)).toBe('/login?from=%2Fweek');
  });

  it('returns to a guarded deep link after sign-in', async () => {
    const page = await browserContext().newPage();
    await page.goto(`${origin()}/week?x=1`);
    await expect.poll(() => path(page)).toBe('/login?from=%2Fweek%3Fx%3D1');
    await signIn(page, ADMIN);
    await heading(page, 'Week').waitFor();
    expect(path(page)).toBe('/week?x=1');
  });

  it('never sends the browser off-site from the return path', async () => {
    const page = await browserContext().newPage();
    await page.goto(`${origin()}/login?from=${encodeURIComponent('//example.com/x')}`);
    await signIn(page, ADMIN);
    await heading(page, 'Today').waitFor();
    expect(new URL(page.url()).origin).toBe(origin());
  });
});

describe('navigation', () => {
  it('redirects a switched-off feature to the day view', async () => {
    const page = await signedInPage(browserContext(), ADMIN);
    const status = await page.evaluate(async (api) => {
      const set = (on: boolean) =>
        fetch(`${api}/orgs/me/features`, {
          method: 'PATCH',
          headers: {
            Authorization: `Bearer ${localStorage.getItem('hl_at')}`,
            'Content-Type': 'application/json',
          },
          body: JSON.stringify({ features: { reporting: on } }),
        }).then((r) => r.status);
      return set(false);
    }, `${origin()}/api`);
    expect(status).toBe(200);
    try {
      await page.goto(`${origin()}/reports`);
      await heading(page, 'Today').waitFor();
      expect(path(page)).toBe('/day');
      await expect.poll(() => page.getByRole('link', { name: 'Reports' }).count()).toBe(0);
    } finally {
      await page.evaluate(async (api) => {
        await fetch(`${api}/orgs/me/features`, {
          method: 'PATCH',
          headers: {
            Authorization: `Bearer ${localStorage.getItem('hl_at')}`,
            'Content-Type': 'application/json',
          },
          body: JSON.stringify({ features: { reporting: true } }),
        });
      }, `${origin()}/api`);
    }
  });

  it('hides from a member what a member may not use', async () => {
    const page = await signedInPage(browserContext(), MEMBER);
    const nav = page.getByRole('navigation', { name: 'Main' });
    await nav.getByRole('link', { name: 'Day' }).waitFor();
    const links = await nav.getByRole('link').allTextContents();
    expect(links).toContain('Projects');
    for (const hidden of [
      'People',
      'Invoices',
      'Estimates',
      'Approvals',
      'Clients',
      'Org settings',
      'Setup guide',
      'Platform admin',
    ]) {
      expect(links).not.toContain(hidden);
    }
  });

  it('shows an administrator the admin entries', async () => {
    const page = await signedInPage(browserContext(), ADMIN);
    const nav = page.getByRole('navigation', { name: 'Main' });
    await nav.getByRole('link', { name: 'People' }).waitFor();
    expect(await nav.getByRole('link').allTextContents()).toEqual(
      expect.arrayContaining(['People', 'Org settings', 'Setup guide']),
    );
  });
});

describe('boot', () => {
  it('renders a stored dark theme before any application script runs', async () => {
    await browserContext().addInitScript(() => localStorage.setItem('hl_theme', 'dark'));
    const page = await browserContext().newPage();
    // With every module blocked only the inline head script can set the theme.
    await page.route('**/assets/*.js', (route) => route.abort());
    await page.goto(`${origin()}/login`);
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(
      'dark',
    );
    await page.unroute('**/assets/*.js');
    await page.goto(`${origin()}/login`);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe('rgb(24, 21, 18)');
  });

  it('reloads once for a deleted page module and then shows the error card', async () => {
    const page = await browserContext().newPage();
    let documents = 0;
    page.on('request', (request) => {
      if (request.isNavigationRequest()) documents += 1;
    });
    await page.route(/\/assets\/SignInPage-[^/]+\.js$/, (route) =>
      route.fulfill({ status: 404, body: 'gone' }),
    );
    page.on('console', () => undefined);
    await page.goto(`${origin()}/login`);
    await page.getByRole('heading', { name: 'Quillet Time hit a problem' }).waitFor();
    expect(documents).toBe(2);
    await expect.poll(() => page.getByRole('button', { name: 'Reset and reload' }).count()).toBe(1);
  });
});

describe('accessibility', () => {
  it.each(['light', 'dark'])('finds no serious problem on the sign-in page (%s)', async (theme) => {
    await browserContext().addInitScript((value) => localStorage.setItem('hl_theme', value), theme);
    const page = await browserContext().newPage();
    await page.goto(`${origin()}/login`);
    await page.getByRole('button', { name: 'Sign in with Smartsheet' }).waitFor();
    await expect
      .poll(() => page.getByRole('button', { name: 'Sign in with Smartsheet' }).isEnabled())
      .toBe(true);
    expect(await seriousViolations(page)).toEqual([]);
  });

  it.each(['light', 'dark'])('finds no serious problem in the layout (%s)', async (theme) => {
    await browserContext().addInitScript((value) => localStorage.setItem('hl_theme', value), theme);
    const page = await signedInPage(browserContext(), ADMIN);
    await page
      .getByRole('navigation', { name: 'Main' })
      .getByRole('link', { name: 'People' })
      .waitFor();
    expect(await seriousViolations(page)).toEqual([]);
    await page.setViewportSize({ width: 380, height: 720 });
    await page.getByRole('button', { name: 'Open navigation menu' }).click();
    expect(await seriousViolations(page)).toEqual([]);
  });
});
