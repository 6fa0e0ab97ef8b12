import { request } from '../../../lib/api/client';
import { onSessionCleared, readSession } from '../../../lib/session/store';

export interface Client {
  id: string;
  name: string;
  isActive?: boolean;
  currency?: string | null;
}

export function listClients(): Promise<Client[]> {
  return request('/clients');
}

export interface ClientSummaryRow {
  clientId: string;
  name: string;
  isActive: boolean;
  [field: string]: unknown;
}

const SUMMARY_FRESH_MS = 30_000;

interface SummaryEntry {
  key: string;
  loadedAt: number;
  rows: ClientSummaryRow[] | null;
  pending: Promise<ClientSummaryRow[]> | null;
}

let summary: SummaryEntry | null = null;

function summaryKey(): string {
  const session = readSession();
  return session ? `${session.org.id}:${session.user.id}` : 'anonymous';
}

/** Drops the cached summary; called after client changes and at sign-out. */
export function invalidateClientSummary(): void {
  summary = null;
}
onSessionCleared(invalidateClientSummary);

export function getClientSummary(
  options: { force?: boolean; now?: () => number } = {},
): Promise<ClientSummaryRow[]> {
  const now = options.now ?? Date.now;
  const key = summaryKey();
  if (summary && summary.key === key) {
    if (summary.pending) return summary.pending;
    if (!options.force && summary.rows && now() - summary.loadedAt < SUMMARY_FRESH_MS) {
      return Promise.resolve(summary.rows);
    }
  }
  const entry: SummaryEntry = { key, loadedAt: 0, rows: null, pending: null };
  entry.pending = request<ClientSummaryRow[]>('/clients/summary').then(
    (rows) => {
      entry.pending = null;
      entry.rows = rows;
      entry.loadedAt = now();
      return rows;
    },
    (error: unknown) => {
      if (summary === entry) summary = null;
      throw error;
    },
  );
  summary = entry;
  return entry.pending;
}
