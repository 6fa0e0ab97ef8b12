import { queryOptions } from '@tanstack/react-query';
import { queryString, request } from '../../../lib/api/client';
import type { TemplateVisibility } from './templateFromProject';

export interface TemplateDefinition {
  schema_version: number;
  project: {
    type: string;
    bill_by: string;
    hourly_rate_minor: number | null;
    fee_minor: number | null;
    budget_by: string;
    budget_amount: number | null;
    budget_is_monthly: boolean;
    over_budget_pct: number | null;
    notes: string | null;
  };
  phases: { phase_id: string; name: string; sort_order: number }[];
  activities: {
    task_id: string;
    name: string;
    phase_id: string | null;
    billable: boolean;
    hourly_rate_minor: number | null;
    budget_amount: number | null;
  }[];
  require_project_manager: boolean;
}

export interface ProjectTemplate {
  id: string;
  name: string;
  description: string | null;
  visibility: TemplateVisibility;
  currentVersion: number;
  lastUsedAt: string | null;
  definition: TemplateDefinition;
}

export function listProjectTemplates(
  status: 'active' | 'archived' | 'all' = 'active',
): Promise<ProjectTemplate[]> {
  return request(
    `/project-templates${queryString({ status: status === 'active' ? undefined : status })}`,
  );
}

/** Every template read sits under this key; saving or archiving one invalidates it. */
export const PROJECT_TEMPLATES_KEY = ['project-templates'] as const;

export const projectTemplatesQuery = queryOptions({
  queryKey: [...PROJECT_TEMPLATES_KEY, 'active'] as const,
  queryFn: () => listProjectTemplates(),
});
