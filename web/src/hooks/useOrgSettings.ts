import { useEffect, useState } from 'react';
import { onOrgSettingsReset, readOrgSettings, type OrgSettingsRead } from '../lib/orgSettings';

/** The shared organisation settings; re-read after a reset. */
export function useOrgSettings(): OrgSettingsRead & { loading: boolean } {
  const [read, setRead] = useState<OrgSettingsRead | null>(null);
  const [version, setVersion] = useState(0);
  useEffect(() => onOrgSettingsReset(() => setVersion((v) => v + 1)), []);
  useEffect(() => {
    let live = true;
    void readOrgSettings().then((next) => live && setRead(next));
    return () => {
      live = false;
    };
  }, [version]);
  return read
    ? { ...read, loading: false }
    : { settings: null, weekStartDay: undefined, failed: false, loading: true };
}
