import { getOrgSettings, type OrgSettings } from './org/orgSettings';
import { weekStartFrom, readSession, onSessionCleared } from './session/store';

export interface OrgSettingsRead {
  settings: OrgSettings | null;
  weekStartDay: number | undefined;
  failed: boolean;
}

let cached: OrgSettings | null = null;
let inFlight: Promise<OrgSettings> | null = null;
let generation = 0;
const listeners = new Set<() => void>();

/** Drops the cached copy after a save; an answer already on its way is not kept. */
export function resetOrgSettings(): void {
  cached = null;
  inFlight = null;
  generation += 1;
  for (const listener of listeners) listener();
}
onSessionCleared(resetOrgSettings);

export function onOrgSettingsReset(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function loadOrgSettings(): Promise<OrgSettings> {
  if (cached) return Promise.resolve(cached);
  if (!inFlight) {
    const started = generation;
    const pending = getOrgSettings().then(
      (settings) => {
        if (started === generation) {
          cached = settings;
          inFlight = null;
        }
        return settings;
      },
      (error: unknown) => {
        if (started === generation) inFlight = null;
        throw error;
      },
    );
    inFlight = pending;
  }
  return inFlight;
}

export async function readOrgSettings(): Promise<OrgSettingsRead> {
  try {
    const settings = await loadOrgSettings();
    return {
      settings,
      weekStartDay: weekStartFrom(settings.weekStartDay) ?? readSession()?.org.weekStartDay,
      failed: false,
    };
  } catch {
    const weekStartDay = readSession()?.org.weekStartDay;
    return { settings: null, weekStartDay, failed: weekStartDay === undefined };
  }
}
