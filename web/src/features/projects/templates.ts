import type { TemplateDefinition } from './api/projectTemplates';

/** "{phases} phases · {activities} activities · {budget kind}" for the templates list. */
export function templateSetup(definition: TemplateDefinition | null | undefined): string {
  const phases = definition?.phases?.length ?? 0;
  const activities = new Set((definition?.activities ?? []).map((row) => row.task_id)).size;
  const budget = (definition?.project?.budget_by ?? 'none').replaceAll('_', ' ');
  return `${phases} phases · ${activities} activities · ${budget}`;
}
