import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ReactNode,
} from 'react';
import { takePrefetched } from '../api/prefetch';
import { getFeatureSettings, type FeatureSettings, type FeatureState } from '../org/features';

export const FEATURES_PREFETCH = 'features';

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
  const [settings, setSettings] = useState<FeatureSettings | null>(null);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);

  const refresh = useCallback(async () => {
    try {
      const next = await getFeatureSettings();
      setSettings(next && typeof next === 'object' ? next : null);
      setFailed(false);
    } catch {
      setFailed(true);
    } finally {
      setLoading(false);
    }
  }, []);

  // Started while rendering so that it runs alongside the guarded tree's other first reads.
  const [initial] = useState(() => {
    const request = takePrefetched(FEATURES_PREFETCH, getFeatureSettings);
    request.catch(() => undefined);
    return request;
  });

  useEffect(() => {
    let live = true;
    initial
      .then((next) => {
        if (!live) return;
        setSettings(next && typeof next === 'object' ? next : null);
      })
      .catch(() => live && setFailed(true))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [initial]);

  const value = useMemo<FeatureSettingsValue>(() => {
    const states =
      settings && typeof settings.states === 'object' && settings.states ? settings.states : null;
    return {
      loading,
      failed,
      settings,
      enabled: (key) => (loading || failed || !states ? true : states[key]?.enabled === true),
      state: (key) => states?.[key],
      replaceSettings: (next) => {
        setSettings(next);
        setFailed(false);
      },
      refresh,
    };
  }, [settings, loading, failed, refresh]);

  return (
    <FeatureSettingsContext.Provider value={value}>{children}</FeatureSettingsContext.Provider>
  );
}

export function useFeatures(): FeatureSettingsValue {
  return useContext(FeatureSettingsContext);
}
