import { request } from '../../../lib/api/client';

export interface MyWorkReportConfig {
  reportId: string;
  [field: string]: unknown;
}

export function getMyWorkReportConfig(): Promise<MyWorkReportConfig | null> {
  return request('/smartsheet/my-work-report/config');
}

export const MY_WORK_CONFIG_CHANGED_EVENT = 'hourloom:my-work-report-config-changed';
