import { queryOptions } from '@tanstack/react-query';
import { jsonBody, request } from '../api/client';

export interface FeatureDefinition {
  key: string;
  label: string;
  category: string;
  description: string;
  dependencies: string[];
}

export interface FeatureState {
  enabled: boolean;
  orgEnabled: boolean;
  blockedBy: string[];
}

export interface FeatureSettings {
  definitions: FeatureDefinition[];
  states: Record<string, FeatureState>;
}

export function getFeatureSettings(): Promise<FeatureSettings> {
  return request('/orgs/me/features');
}

/** Read when the guarded area mounts (or taken from boot), kept until it unmounts. */
export const featureSettingsQuery = queryOptions({
  queryKey: ['feature-settings'] as const,
  queryFn: getFeatureSettings,
  staleTime: Infinity,
});

export function changeFeatures(features: Record<string, boolean>): Promise<FeatureSettings> {
  return request('/orgs/me/features', { method: 'PATCH', body: jsonBody({ features }) });
}
