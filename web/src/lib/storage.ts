// Browser storage can be missing, full, or blocked by privacy settings; every
// read and write goes through here so that a failure never escapes to a page.

type StorageArea = 'local' | 'session';

const memory: Record<StorageArea, Map<string, string>> = {
  local: new Map(),
  session: new Map(),
};

function area(kind: StorageArea): Storage | null {
  try {
    const store = kind === 'local' ? window.localStorage : window.sessionStorage;
    return store ?? null;
  } catch {
    return null;
  }
}

export function readText(key: string, kind: StorageArea = 'local'): string | null {
  const store = area(kind);
  if (!store) return memory[kind].get(key) ?? null;
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string, kind: StorageArea = 'local'): boolean {
  const store = area(kind);
  if (!store) {
    memory[kind].set(key, value);
    return true;
  }
  try {
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string, kind: StorageArea = 'local'): void {
  memory[kind].delete(key);
  const store = area(kind);
  try {
    store?.removeItem(key);
  } catch {
    // Nothing more can be done when storage refuses a removal.
  }
}

/** Parses stored JSON; `undefined` means missing or unparsable. */
export function readJson(key: string, kind: StorageArea = 'local'): unknown {
  const text = readText(key, kind);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown, kind: StorageArea = 'local'): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return writeText(key, text, kind);
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
