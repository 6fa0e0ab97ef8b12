import { useQuery } from '@tanstack/react-query';
import { orgSettingsQuery } from '../lib/org/orgSettings';
import { orgSettingsRead, type OrgSettingsRead } from '../lib/orgSettings';

/** The shared organisation settings; re-read after they are invalidated. */
export function useOrgSettings(): OrgSettingsRead & { loading: boolean } {
  const query = useQuery(orgSettingsQuery);
  if (query.isPending)
    return { settings: null, weekStartDay: undefined, failed: false, loading: true };
  return { ...orgSettingsRead(query.isSuccess ? query.data : null), loading: false };
}
