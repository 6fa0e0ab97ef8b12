import { invokeStrict, isInDesktopShell } from '../native/bridge';

export const ACCESS_TOKEN_ENTRY = 'access_token';
export const REFRESH_TOKEN_ENTRY = 'refresh_token';

// Outside the shell the same interface is served from memory (tests, browser tabs).
const memory = new Map<string, string>();

export async function credentialGet(key: string): Promise<string | null> {
  if (!isInDesktopShell()) return memory.get(key) ?? null;
  const value = await invokeStrict<unknown>('keychain_get', { key });
  return typeof value === 'string' ? value : null;
}

export async function credentialSet(key: string, value: string): Promise<void> {
  if (!isInDesktopShell()) {
    memory.set(key, value);
    return;
  }
  await invokeStrict('keychain_set', { key, value });
}

export async function credentialDelete(key: string): Promise<void> {
  if (!isInDesktopShell()) {
    memory.delete(key);
    return;
  }
  await invokeStrict('keychain_delete', { key });
}
