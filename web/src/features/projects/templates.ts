import type { TemplateActivityPayload } from './api/instantiateProjectTemplate';
import type { ProjectTemplate, TemplateDefinition } from './api/projectTemplates';
import {
  amountText,
  isHoursBudget,
  isTaskBudget,
  isValidAmount,
  scaledAmount,
  toMinor,
} from './rules';
import { EMPTY_PROJECT_FORM, type ProjectForm, type ProjectType } from './wizard';

/** "{phases} phases · {activities} activities · {budget kind}" for the templates list. */
export function templateSetup(definition: TemplateDefinition | null | undefined): string {
  const phases = definition?.phases?.length ?? 0;
  const activities = new Set((definition?.activities ?? []).map((row) => row.task_id)).size;
  const budget = (definition?.project?.budget_by ?? 'none').replaceAll('_', ' ');
  return `${phases} phases · ${activities} activities · ${budget}`;
}

/** A template as the "Start from" select names it; a personal one says only its owner sees it. */
export function templateOptionLabel(template: Pick<ProjectTemplate, 'name' | 'visibility'>) {
  return template.visibility === 'personal' ? `${template.name} (Only me)` : template.name;
}

const PROJECT_TYPES: readonly string[] = ['fixed', 'tm', 'non_billable'];

/** The form with what a new project keeps whatever it starts from: client and name. */
export function keepIdentity(form: ProjectForm): ProjectForm {
  return {
    ...EMPTY_PROJECT_FORM,
    clientId: form.clientId,
    newClientName: form.newClientName,
    name: form.name,
  };
}

/** The form filled with a template's billing and budget defaults, keeping client and name. */
export function formFromTemplate(form: ProjectForm, definition: TemplateDefinition): ProjectForm {
  const project = definition.project;
  const budgetBy = project.budget_by || 'none';
  return {
    ...keepIdentity(form),
    type: PROJECT_TYPES.includes(project.type) ? (project.type as ProjectType) : 'fixed',
    billBy: project.bill_by || 'project',
    hourlyRate: amountText(project.hourly_rate_minor, 100),
    fee: amountText(project.fee_minor, 100),
    budgetBy,
    budgetAmount: amountText(project.budget_amount, isHoursBudget(budgetBy) ? 3600 : 100),
    alertPct: project.over_budget_pct === null ? '' : String(project.over_budget_pct),
    monthly: project.budget_is_monthly,
  };
}

/** One activity row of a project started from a template, as typed. */
export interface TemplateActivityDraft {
  /** The activity and its phase: a template holds an activity at most once per phase. */
  key: string;
  task_id: string;
  name: string;
  phase_id: string | null;
  phaseName: string;
  billable: boolean;
  rate: string;
  budget: string;
}

export function activityDrafts(definition: TemplateDefinition): TemplateActivityDraft[] {
  const phaseNames = new Map(definition.phases.map((phase) => [phase.phase_id, phase.name]));
  // Activity budgets are stored in seconds only when the template budgets activity hours.
  const divisor = definition.project.budget_by === 'task_hours' ? 3600 : 100;
  return definition.activities.map((activity) => ({
    key: `${activity.task_id}/${activity.phase_id ?? ''}`,
    task_id: activity.task_id,
    name: activity.name,
    phase_id: activity.phase_id,
    phaseName: (activity.phase_id && phaseNames.get(activity.phase_id)) || 'No phase',
    billable: activity.billable,
    rate: amountText(activity.hourly_rate_minor, 100),
    budget: amountText(activity.budget_amount, divisor),
  }));
}

/** The activity budget cell is open only when the project budgets by activity. */
export function activityBudgetEnabled(budgetBy: string): boolean {
  return isTaskBudget(budgetBy);
}

export type ActivityFault = { key: string; field: 'rate' | 'budget'; message: string };

/** The first activity row whose rate or (open) budget is not a valid amount, or null. */
export function activityRowsFault(
  rows: readonly TemplateActivityDraft[],
  budgetBy: string,
): ActivityFault | null {
  const budgeted = activityBudgetEnabled(budgetBy);
  for (const row of rows) {
    if (!isValidAmount(row.rate))
      return { key: row.key, field: 'rate', message: 'Enter a valid activity rate.' };
    if (budgeted && !isValidAmount(row.budget))
      return { key: row.key, field: 'budget', message: 'Enter a valid activity budget.' };
  }
  return null;
}

/** The rows as the instantiation sends them; budgets only when the project budgets by activity. */
export function activitiesPayload(
  rows: readonly TemplateActivityDraft[],
  budgetBy: string,
): TemplateActivityPayload[] {
  const budgeted = activityBudgetEnabled(budgetBy);
  const factor = budgetBy === 'task_hours' ? 3600 : 100;
  return rows.map((row) => ({
    task_id: row.task_id,
    name: row.name,
    phase_id: row.phase_id,
    billable: row.billable,
    hourly_rate_minor: toMinor(row.rate),
    budget_amount: budgeted ? scaledAmount(row.budget, factor) : null,
  }));
}
