import { vi } from 'vitest';
import type { NativeBridge } from '../lib/native/bridge';

/** Puts a fake desktop shell bridge on the window; commands answer null unless overridden. */
export function installBridge(overrides: Partial<NativeBridge> = {}) {
  const invoke = vi.fn(
    async (_command: string, _args?: Record<string, unknown>) => null as unknown,
  );
  const bridge: NativeBridge = {
    invoke,
    listen: vi.fn(async () => () => undefined),
    platform: 'windows',
    ...overrides,
  };
  window.__QUILLET_NATIVE__ = bridge;
  return bridge;
}

/** A bridge whose events can be emitted by the test. */
export function installEmittingBridge(invoke?: NativeBridge['invoke']) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const bridge = installBridge({
    ...(invoke ? { invoke: vi.fn(invoke) } : {}),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    }),
  });
  const emit = (event: string, payload: unknown) => {
    for (const handler of handlers.get(event) ?? []) handler(payload);
  };
  const listeners = (event: string) => handlers.get(event)?.size ?? 0;
  return { bridge, emit, listeners };
}
