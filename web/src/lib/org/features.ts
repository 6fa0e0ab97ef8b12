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

export function changeFeatures(features: Record<string, boolean>): Promise<FeatureSettings> {
  return request('/orgs/me/features', { method: 'PATCH', body: jsonBody({ features }) });
}
