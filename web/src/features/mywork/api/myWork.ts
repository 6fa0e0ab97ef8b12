import { queryOptions } from '@tanstack/react-query';
import { request } from '../../../lib/api/client';

export interface MyWorkReportConfig {
  reportId: string;
  [field: string]: unknown;
}

export function getMyWorkReportConfig(): Promise<MyWorkReportConfig | null> {
  return request('/smartsheet/my-work-report/config');
}

export const MY_WORK_CONFIG_CHANGED_EVENT = 'hourloom:my-work-report-config-changed';

export interface MyWorkItem {
  key: string;
  label: string;
  projectId: string | null;
  projectName?: string | null;
  phaseId: string | null;
  taskId: string | null;
  workItemId: string | null;
  notes: string | null;
  unavailableReason?: string | null;
}

export interface MyWorkItems {
  configured: boolean;
  reportName: string | null;
  items: MyWorkItem[];
}

export function myWorkItems(): Promise<MyWorkItems> {
  return request('/smartsheet/my-work-report/items');
}

export const myWorkItemsQuery = queryOptions({
  queryKey: ['my-work-items'] as const,
  queryFn: myWorkItems,
});
