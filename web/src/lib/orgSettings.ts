import type { OrgSettings } from './org/orgSettings';
import { weekStartFrom, readSession } from './session/store';

export interface OrgSettingsRead {
  settings: OrgSettings | null;
  weekStartDay: number | undefined;
  failed: boolean;
}

/**
 * What pages use of the organisation settings. Without them the week start comes from
 * the stored session, and only its absence too counts as a failure.
 */
export function orgSettingsRead(settings: OrgSettings | null): OrgSettingsRead {
  const stored = readSession()?.org.weekStartDay;
  if (settings) {
    return {
      settings,
      weekStartDay: weekStartFrom(settings.weekStartDay) ?? stored,
      failed: false,
    };
  }
  return { settings: null, weekStartDay: stored, failed: stored === undefined };
}
