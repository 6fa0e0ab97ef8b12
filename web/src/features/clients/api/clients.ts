import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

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

export function getClientSummary(): Promise<ClientSummaryRow[]> {
  return request('/clients/summary');
}

/** Every client read sits under this key; a change to a client invalidates it. */
export const CLIENTS_KEY = ['clients'] as const;

/** The clients for pickers; they change rarely, so one read serves the page load. */
export const clientsQuery = queryOptions({
  queryKey: [...CLIENTS_KEY, 'list'] as const,
  queryFn: listClients,
  staleTime: Infinity,
});

/** The clients page's summary, fresh for 30 seconds so a warmed copy opens at once. */
export const clientSummaryQuery = queryOptions({
  queryKey: [...CLIENTS_KEY, 'summary'] as const,
  queryFn: getClientSummary,
  staleTime: 30_000,
});
