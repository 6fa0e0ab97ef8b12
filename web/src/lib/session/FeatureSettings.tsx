import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useMountedRead } from '../api/useMountedRead';
import { featureSettingsQuery, type FeatureSettings, type FeatureState } from '../org/features';

export interface FeatureSettingsValue {
  loading: boolean;
  failed: boolean;
  settings: FeatureSettings | null;
  enabled(key: string): boolean;
  state(key: string): FeatureState | undefined;
  replaceSettings(settings: FeatureSettings): void;
  refresh(): Promise<void>;
}

// Outside any provider every feature counts as on and nothing is loading.
const failOpen: FeatureSettingsValue = {
  loading: false,
  failed: false,
  settings: null,
  enabled: () => true,
  state: () => undefined,
  replaceSettings: () => undefined,
  refresh: async () => undefined,
};

const FeatureSettingsContext = createContext<FeatureSettingsValue>(failOpen);

export function FeatureSettingsProvider({ children }: { children: ReactNode }) {
  const client = useQueryClient();
  const { query, waiting: loading } = useMountedRead(featureSettingsQuery);
  const answer = query.data;
  const settings = answer && typeof answer === 'object' ? answer : null;
  const failed = query.isError;
  const { refetch } = query;

  const value = useMemo<FeatureSettingsValue>(() => {
    const states =
      settings && typeof settings.states === 'object' && settings.states ? settings.states : null;
    return {
      loading,
      failed,
      settings,
      enabled: (key) => (loading || failed || !states ? true : states[key]?.enabled === true),
      state: (key) => states?.[key],
      replaceSettings: (next) => client.setQueryData(featureSettingsQuery.queryKey, next),
      refresh: async () => {
        await refetch();
      },
    };
  }, [settings, loading, failed, client, refetch]);

  return (
    <FeatureSettingsContext.Provider value={value}>{children}</FeatureSettingsContext.Provider>
  );
}

export function useFeatures(): FeatureSettingsValue {
  return useContext(FeatureSettingsContext);
}
