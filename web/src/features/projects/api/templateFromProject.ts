import { jsonBody, request } from '../../../lib/api/client';

export type TemplateVisibility = 'personal' | 'shared';

/** Saves a project's billing, budgets, phases and activity allocations as a template. */
export function templateFromProject(
  projectId: string,
  template: { name: string; description: string | null; visibility: TemplateVisibility },
): Promise<unknown> {
  return request(`/project-templates/from-project/${encodeURIComponent(projectId)}`, {
    method: 'POST',
    body: jsonBody(template),
  });
}
