import { vi } from 'vitest';

export type Handler = (url: string, init: RequestInit) => Response | Promise<Response>;

export function json(body: unknown, status = 200, statusText = ''): Response {
  return new Response(JSON.stringify(body), {
    status,
    statusText,
    headers: { 'Content-Type': 'application/json' },
  });
}

/** Replaces fetch with a handler and records every call. */
export function mockFetch(handler: Handler) {
  const calls: { url: string; init: RequestInit }[] = [];
  const spy = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init = {}) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    calls.push({ url, init });
    return handler(url, init);
  });
  return { calls, spy };
}

export const SESSION_USER = {
  id: '11111111-1111-4111-8111-111111111111',
  name: 'Alex Admin',
  email: 'admin@demo.quillet.test',
};
export const SESSION_ORG = {
  id: '22222222-2222-4222-8222-222222222222',
  name: 'Demo Studio',
  role: 'admin',
  weekStartDay: 1,
};

export function storeSession(token = 'token-1', org: Record<string, unknown> = SESSION_ORG): void {
  localStorage.setItem('hl_at', token);
  localStorage.setItem('hl_user', JSON.stringify(SESSION_USER));
  localStorage.setItem('hl_org', JSON.stringify(org));
}

/** Answers service calls by "METHOD /path" (query ignored); anything else is a 404. */
export function mockService(routes: Record<string, unknown | ((url: string) => Response)>) {
  return mockFetch((url, init) => {
    const path = new URL(url).pathname.replace(/^\/api/, '');
    const key = `${init.method ?? 'GET'} ${path}`;
    if (!(key in routes)) return json({ error: 'NOT_FOUND', message: `No route ${key}` }, 404);
    const answer = routes[key];
    return typeof answer === 'function' ? (answer as (url: string) => Response)(url) : json(answer);
  });
}

export function featureSettings(off: string[] = []) {
  const keys = [
    'clients',
    'invoices',
    'estimates',
    'approvals',
    'companion_pet',
    'smartsheet',
    'my_work_items',
    'time_import',
    'finance',
    'setup_guide',
    'project_phases',
    'expenses',
    'reporting',
  ];
  return {
    definitions: [],
    states: Object.fromEntries(
      keys.map((key) => [
        key,
        { enabled: !off.includes(key), orgEnabled: !off.includes(key), blockedBy: [] },
      ]),
    ),
  };
}
