export type Role = 'admin' | 'manager' | 'member';

export interface SessionUser {
  id: string;
  name: string;
  email: string;
  [field: string]: unknown;
}

export interface OrgMembership {
  id: string;
  name: string;
  role: Role;
  weekStartDay?: number;
}

export interface StoredSession {
  accessToken: string;
  user: SessionUser;
  org: OrgMembership;
}

/** What a provider's refresh yields; saved as the new session. */
export interface SessionGrant {
  accessToken: string;
  refreshToken?: string;
  user: SessionUser;
  org: OrgMembership;
}

export function isAdminOrManager(role: Role | undefined | null): boolean {
  return role === 'admin' || role === 'manager';
}
