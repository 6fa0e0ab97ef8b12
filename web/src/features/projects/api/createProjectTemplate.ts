import { jsonBody, request } from '../../../lib/api/client';
import type { TemplateDefinition } from './projectTemplates';
import type { TemplateVisibility } from './templateFromProject';

export function createProjectTemplate(template: {
  name: string;
  description: string | null;
  visibility: TemplateVisibility;
  definition: TemplateDefinition;
}): Promise<unknown> {
  return request('/project-templates', { method: 'POST', body: jsonBody(template) });
}
