import { API_BASE } from '../config';
import { isRecord } from '../storage';

export type SmartsheetRegion = 'us' | 'eu' | 'au';

export interface SignInAvailability {
  selfServeSignupEnabled: boolean;
  smartsheetRegions: SmartsheetRegion[];
}

const REGIONS: readonly string[] = ['us', 'eu', 'au'];
export const UNAVAILABLE: SignInAvailability = {
  selfServeSignupEnabled: false,
  smartsheetRegions: [],
};

export function availabilityFrom(body: unknown): SignInAvailability {
  if (!isRecord(body)) return UNAVAILABLE;
  const { selfServeSignupEnabled, smartsheetRegions } = body;
  if (typeof selfServeSignupEnabled !== 'boolean' || !Array.isArray(smartsheetRegions))
    return UNAVAILABLE;
  if (
    !smartsheetRegions.every((region) => typeof region === 'string' && REGIONS.includes(region))
  ) {
    return UNAVAILABLE;
  }
  return { selfServeSignupEnabled, smartsheetRegions: smartsheetRegions as SmartsheetRegion[] };
}

export async function fetchAvailability(): Promise<SignInAvailability> {
  try {
    const response = await fetch(`${API_BASE}/auth/availability`, { credentials: 'include' });
    if (!response.ok) return UNAVAILABLE;
    return availabilityFrom(await response.json());
  } catch {
    return UNAVAILABLE;
  }
}
