import { invokeQuery } from '../native/bridge';
import { readText, writeText } from '../storage';

export const INSTALLATION_ID_KEY = 'quillet_native_installation_id';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

export function isUuidV4(value: unknown): value is string {
  return typeof value === 'string' && UUID_V4.test(value);
}

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** A version-4 UUID from the platform, else from 16 secure random bytes. */
export function secureUuid(): string {
  const cryptoApi = globalThis.crypto;
  if (cryptoApi && typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  if (!cryptoApi || typeof cryptoApi.getRandomValues !== 'function') {
    throw new Error('Secure random number generation is unavailable');
  }
  const bytes = cryptoApi.getRandomValues(new Uint8Array(16));
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const h = hex(bytes);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export function installationId(): string {
  const stored = readText(INSTALLATION_ID_KEY);
  if (isUuidV4(stored)) return stored;
  const fresh = secureUuid();
  writeText(INSTALLATION_ID_KEY, fresh);
  return fresh;
}

interface DeviceInfo {
  machineName?: unknown;
  osName?: unknown;
  osVersion?: unknown;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function deviceNameFrom(info: DeviceInfo): string {
  const machine = trimmed(info.machineName) || 'This computer';
  const os = trimmed(info.osName) || 'Unknown OS';
  const version = trimmed(info.osVersion);
  return `${machine} · ${os}${version ? ` ${version}` : ''}`.slice(0, 255);
}

/** The device name for sign-in, or undefined when the shell cannot tell. */
export async function deviceName(): Promise<string | undefined> {
  const info = await invokeQuery<DeviceInfo>('native_device_info');
  if (!info || typeof info !== 'object') return undefined;
  return deviceNameFrom(info);
}
