import { jsonBody, request } from '../../../lib/api/client';
import type { ProjectFields } from './manualProjectPayload';

export interface TemplateActivityPayload {
  task_id: string;
  name: string;
  phase_id: string | null;
  billable: boolean;
  hourly_rate_minor: number | null;
  budget_amount: number | null;
}

export interface InstantiationPayload {
  /** The template version the form was filled from; a newer one is refused with a conflict. */
  expected_version: number;
  /** The same key on a retry makes the service answer with the project it already made. */
  idempotency_key: string;
  project: ProjectFields;
  activities: TemplateActivityPayload[];
  project_manager_id: string | null;
}

/** The code the service answers with when the template changed since the form was filled. */
export const TEMPLATE_VERSION_CONFLICT = 'template_version_conflict';

export function instantiateProjectTemplate(
  templateId: string,
  payload: InstantiationPayload,
): Promise<unknown> {
  return request(`/project-templates/${encodeURIComponent(templateId)}/instantiate`, {
    method: 'POST',
    body: jsonBody(payload),
  });
}
