import { formatDate, localDate } from '../../lib/format/dates';
import { formatMoney } from '../../lib/format/money';
import type { ManualProjectPayload, PhasePayload, ProjectFields } from './api/manualProjectPayload';
import {
  isHoursBudget,
  isTaskBudget,
  isValidAmount,
  MAX_PHASES,
  parseAmount,
  phaseNameKey,
  scaledAmount,
  toMinor,
} from './rules';

export type ProjectType = 'fixed' | 'tm' | 'non_billable';

/** What the project step collects, as typed. */
export interface ProjectForm {
  /** An existing client's id; empty for a new client. */
  clientId: string;
  newClientName: string;
  name: string;
  type: ProjectType;
  billBy: string;
  hourlyRate: string;
  fee: string;
  budgetBy: string;
  budgetAmount: string;
  alertPct: string;
  monthly: boolean;
}

export const EMPTY_PROJECT_FORM: ProjectForm = {
  clientId: '',
  newClientName: '',
  name: '',
  type: 'fixed',
  billBy: 'project',
  hourlyRate: '',
  fee: '',
  budgetBy: 'none',
  budgetAmount: '',
  alertPct: '',
  monthly: false,
};

export type PricingModel = 'time_and_materials' | 'fixed_fee';
export type BudgetMeasure = 'effort_hours' | 'labour_cost' | 'chargeable_value';

/** One phase row of the wizard, as typed. */
export interface PhaseDraft {
  id: string;
  catalog_phase_id: string | null;
  name: string;
  pricing_model: PricingModel;
  bill_by: string;
  invoice_by: string;
  effective_from: string;
  hourly_rate: string;
  fixed_fee: string;
  has_budget: boolean;
  budget_measure: BudgetMeasure;
  budget_amount: string;
  budget_warning_percent: string;
  budget_reset_period: 'none' | 'monthly';
  budget_effective_from: string;
}

export const MEASURE_LABELS: Record<BudgetMeasure, string> = {
  effort_hours: 'Effort hours',
  labour_cost: 'Labour cost',
  chargeable_value: 'Chargeable value',
};

export function newPhaseDraft(
  today = localDate(new Date()),
  from?: { id: string; name: string },
): PhaseDraft {
  return {
    id: crypto.randomUUID(),
    catalog_phase_id: from?.id ?? null,
    name: from?.name ?? '',
    pricing_model: 'time_and_materials',
    bill_by: 'project',
    invoice_by: 'actuals',
    effective_from: today,
    hourly_rate: '',
    fixed_fee: '',
    has_budget: false,
    budget_measure: 'effort_hours',
    budget_amount: '',
    budget_warning_percent: '80',
    budget_reset_period: 'none',
    budget_effective_from: today,
  };
}

/** A change of pricing model resets the fields that only the other model uses. */
export function withPricingModel(draft: PhaseDraft, model: PricingModel): PhaseDraft {
  if (model === 'time_and_materials')
    return {
      ...draft,
      pricing_model: model,
      bill_by: 'project',
      invoice_by: 'actuals',
      fixed_fee: '',
    };
  return {
    ...draft,
    pricing_model: model,
    bill_by: 'none',
    invoice_by: 'completion',
    hourly_rate: '',
  };
}

export interface WizardContext {
  clientsOn: boolean;
  /** Budget fields are shown (the budgets feature is on, or a template was chosen). */
  showBudget: boolean;
  budgetsOn: boolean;
  currency: string;
}

/** The currency money fields are typed in. */
export function formCurrency(
  clientsOn: boolean,
  client: { currency?: string | null } | undefined,
  orgCurrency: string | null | undefined,
): string {
  if (clientsOn && !client) return 'USD';
  const fromClient = client?.currency?.trim().toUpperCase();
  return fromClient || orgCurrency?.trim().toUpperCase() || 'USD';
}

function percentInRange(text: string): boolean {
  const value = parseAmount(text);
  return value !== null && value <= 100;
}

/** The first failing check of the project step, or null. */
export function projectStepError(form: ProjectForm, context: WizardContext): string | null {
  if (form.name.trim() === '') return 'Project name required.';
  if (context.clientsOn && !form.clientId && form.newClientName.trim() === '')
    return 'Select or name a client.';
  if (form.type === 'tm' && form.billBy === 'project' && !isValidAmount(form.hourlyRate))
    return 'Enter a valid project hourly rate.';
  if (form.type === 'fixed' && !isValidAmount(form.fee)) return 'Enter a valid fixed fee.';
  const budgeted = context.showBudget && form.budgetBy !== 'none';
  if (budgeted && !isTaskBudget(form.budgetBy) && !isValidAmount(form.budgetAmount))
    return 'Enter a valid project budget.';
  if (budgeted && form.alertPct.trim() !== '' && !percentInRange(form.alertPct))
    return 'The project budget alert must be between 0 and 100%.';
  return null;
}

/** The first failing check of one phase, labelled by its position (from 1). */
function phaseError(
  phase: PhaseDraft,
  position: number,
  seen: Set<string>,
  context: WizardContext,
): string | null {
  const name = phase.name.trim();
  const label = name || `Phase ${position}`;
  if (name === '') return `Phase ${position} needs a name.`;
  const key = phaseNameKey(phase.name);
  if (seen.has(key)) return `Phase names must be unique. “${name}” is repeated.`;
  seen.add(key);
  if (!phase.effective_from) return `${label} needs a commercial effective date.`;
  if (phase.pricing_model === 'time_and_materials') {
    if (phase.bill_by === 'none') return `${label} must use a phase, activity, or person rate.`;
    const required = phase.bill_by === 'project';
    if (!isValidAmount(phase.hourly_rate, required))
      return required
        ? `${label} needs a valid phase hourly rate.`
        : `${label} has an invalid hourly rate.`;
  } else if (!isValidAmount(phase.fixed_fee, true)) {
    return `${label} needs a valid fixed fee.`;
  }
  if (context.budgetsOn && phase.has_budget) {
    if (!isValidAmount(phase.budget_amount, true)) return `${label} needs a valid internal budget.`;
    if (!percentInRange(phase.budget_warning_percent))
      return `${label} budget alert must be between 0 and 100%.`;
    if (!phase.budget_effective_from) return `${label} needs a budget effective date.`;
    if (phase.budget_measure !== 'effort_hours' && !/^[A-Z]{3}$/.test(context.currency))
      return `${label} needs a valid three-letter budget currency.`;
  }
  return null;
}

/** The first failing check of the phases step; the project step's checks run first. */
export function phasesStepError(
  form: ProjectForm,
  phases: readonly PhaseDraft[],
  context: WizardContext,
): string | null {
  const projectError = projectStepError(form, context);
  if (projectError) return projectError;
  if (phases.length > MAX_PHASES) return `A project can have at most ${MAX_PHASES} phases.`;
  const seen = new Set<string>();
  for (const [index, phase] of phases.entries()) {
    const error = phaseError(phase, index + 1, seen, context);
    if (error) return error;
  }
  return null;
}

/** The refusal of adding a catalog phase whose name a draft already has, or null. */
export function duplicateDraftError(phases: readonly PhaseDraft[], name: string): string | null {
  const key = phaseNameKey(name);
  return phases.some((phase) => phaseNameKey(phase.name) === key)
    ? `Phase names must be unique. “${name.trim()}” is already in this project.`
    : null;
}

/** A calendar date taken as local midnight, as a UTC timestamp. */
export function localMidnightIso(calendarDate: string): string {
  const [year = 0, month = 1, day = 1] = calendarDate.split('-').map(Number);
  return new Date(year, month - 1, day).toISOString();
}

function percentValue(text: string): number | null {
  return text.trim() === '' ? null : parseAmount(text);
}

/** The project fields sent both for a blank project and for one from a template. */
export function projectFields(form: ProjectForm, context: WizardContext): ProjectFields {
  const budgeted = form.budgetBy !== 'none';
  let budgetAmount: number | null = null;
  if (budgeted && !isTaskBudget(form.budgetBy))
    budgetAmount = scaledAmount(form.budgetAmount, isHoursBudget(form.budgetBy) ? 3600 : 100);
  return {
    client_id: context.clientsOn && form.clientId ? form.clientId : null,
    name: form.name.trim(),
    type: form.type,
    bill_by: form.billBy,
    hourly_rate_minor:
      form.type === 'tm' && form.billBy === 'project' ? toMinor(form.hourlyRate) : null,
    fee_minor: form.type === 'fixed' ? toMinor(form.fee) : null,
    budget_by: form.budgetBy,
    budget_amount: budgetAmount,
    budget_is_monthly: budgeted ? form.monthly : false,
    over_budget_pct: budgeted ? percentValue(form.alertPct) : null,
  };
}

function phasePayload(phase: PhaseDraft, context: WizardContext): PhasePayload {
  const tm = phase.pricing_model === 'time_and_materials';
  const hours = phase.budget_measure === 'effort_hours';
  const budgetAmount = scaledAmount(phase.budget_amount, hours ? 3600 : 100);
  return {
    ...(phase.catalog_phase_id ? { phase_id: phase.catalog_phase_id } : {}),
    name: phase.name.trim(),
    pricing_model: phase.pricing_model,
    bill_by: tm ? phase.bill_by : 'none',
    invoice_by: tm ? 'actuals' : phase.invoice_by,
    effective_from: localMidnightIso(phase.effective_from),
    hourly_rate_minor: tm && phase.bill_by === 'project' ? toMinor(phase.hourly_rate) : null,
    fixed_fee_minor: tm ? null : toMinor(phase.fixed_fee),
    budget:
      context.budgetsOn && phase.has_budget && budgetAmount !== null
        ? {
            measure: phase.budget_measure,
            amount: budgetAmount,
            currency: hours ? null : context.currency,
            warning_percent: parseAmount(phase.budget_warning_percent) ?? 0,
            reset_period: phase.budget_reset_period,
            effective_from: localMidnightIso(phase.budget_effective_from),
          }
        : null,
  };
}

export function manualProjectPayload(
  form: ProjectForm,
  phases: readonly PhaseDraft[],
  context: WizardContext,
): ManualProjectPayload {
  const payload: ManualProjectPayload = {
    project: projectFields(form, context),
    phases: phases.map((phase) => phasePayload(phase, context)),
  };
  if (context.clientsOn && !form.clientId) payload.client_name = form.newClientName.trim();
  return payload;
}

/** Money for the review: the runtime's formatter, else the code and two decimals. */
export function reviewMoney(text: string, currency: string): string {
  if (text.trim() === '') return 'Not set';
  const minor = toMinor(text);
  if (minor === null) return text;
  try {
    return formatMoney(minor, currency);
  } catch {
    return `${currency} ${(minor / 100).toFixed(2)}`;
  }
}

export function reviewDate(value: string): string {
  return formatDate(value, 'Not set');
}

export function projectBudgetSummary(form: ProjectForm, currency: string): string {
  if (form.budgetBy === 'none') return 'No project budget';
  const parts: string[] = [];
  if (isTaskBudget(form.budgetBy)) parts.push('Per activity');
  else if (form.budgetBy === 'person_hours') parts.push('Per person');
  else parts.push('Project total');
  if (!isTaskBudget(form.budgetBy)) {
    if (isHoursBudget(form.budgetBy)) parts.push(`${form.budgetAmount.trim() || '0'} hours`);
    else parts.push(reviewMoney(form.budgetAmount, currency));
  }
  if (form.monthly) parts.push('Monthly');
  if (form.alertPct.trim() !== '') parts.push(`Alert at ${form.alertPct.trim()}%`);
  return parts.join(' · ');
}

export function phaseBudgetSummary(phase: PhaseDraft, currency: string): string {
  if (!phase.has_budget) return 'No internal budget';
  const amount =
    phase.budget_measure === 'effort_hours'
      ? `${phase.budget_amount.trim()} hours`
      : reviewMoney(phase.budget_amount, currency);
  return [
    amount,
    MEASURE_LABELS[phase.budget_measure],
    `Alert at ${phase.budget_warning_percent.trim()}%`,
    phase.budget_reset_period === 'monthly' ? 'Monthly' : 'No reset',
    `Effective ${reviewDate(phase.budget_effective_from)}`,
  ].join(' · ');
}
