import type { ReactNode } from 'react';
import { createQueryClient } from '../lib/api/queryClient';
import { ServiceDataProvider } from '../lib/api/ServiceDataProvider';

/** A fresh cache for one test, set up as the page sets up its own. */
export function testQueryClient() {
  return createQueryClient();
}

export function withServiceData(ui: ReactNode, client = testQueryClient()) {
  return { client, ui: <ServiceDataProvider client={client}>{ui}</ServiceDataProvider> };
}
