// The create payload as the wizard sends it (snake case). Kept free of imports so the
// browser tests can share these types without loading the client's configuration.
export interface ProjectFields {
  client_id: string | null;
  name: string;
  type: string;
  bill_by: string;
  hourly_rate_minor: number | null;
  fee_minor: number | null;
  budget_by: string;
  budget_amount: number | null;
  budget_is_monthly: boolean;
  over_budget_pct: number | null;
}

export interface PhaseBudgetPayload {
  measure: 'effort_hours' | 'labour_cost' | 'chargeable_value';
  amount: number;
  currency: string | null;
  warning_percent: number;
  reset_period: 'none' | 'monthly';
  effective_from: string;
}

export interface PhasePayload {
  phase_id?: string;
  name: string;
  pricing_model: 'time_and_materials' | 'fixed_fee';
  bill_by: string;
  invoice_by: string;
  effective_from: string;
  hourly_rate_minor: number | null;
  fixed_fee_minor: number | null;
  budget: PhaseBudgetPayload | null;
}

export interface ManualProjectPayload {
  project: ProjectFields;
  client_name?: string;
  phases: PhasePayload[];
}
