-- Money, rates and budgets can pass 2^31 minor units (a budget of 30 million in cents does), which
-- PostgreSQL's INTEGER cannot hold: the amounts become BIGINT, as SQLite's INTEGER already is.
ALTER TABLE organisations ALTER COLUMN default_hourly_rate_minor TYPE BIGINT;
ALTER TABLE memberships
  ALTER COLUMN default_billable_rate_minor TYPE BIGINT,
  ALTER COLUMN cost_rate_minor TYPE BIGINT;
ALTER TABLE projects
  ALTER COLUMN hourly_rate_minor TYPE BIGINT,
  ALTER COLUMN fee_minor TYPE BIGINT,
  ALTER COLUMN budget_amount TYPE BIGINT;
ALTER TABLE tasks ALTER COLUMN default_hourly_rate_minor TYPE BIGINT;
ALTER TABLE task_assignments
  ALTER COLUMN hourly_rate_minor TYPE BIGINT,
  ALTER COLUMN budget_amount TYPE BIGINT;
ALTER TABLE user_assignments
  ALTER COLUMN hourly_rate_minor TYPE BIGINT,
  ALTER COLUMN cost_rate_minor TYPE BIGINT,
  ALTER COLUMN budget_amount TYPE BIGINT;
ALTER TABLE work_items ALTER COLUMN budget_hours_seconds TYPE BIGINT;
ALTER TABLE time_entries
  ALTER COLUMN billable_rate_minor TYPE BIGINT,
  ALTER COLUMN cost_rate_minor TYPE BIGINT;
ALTER TABLE project_phase_terms
  ALTER COLUMN hourly_rate_minor TYPE BIGINT,
  ALTER COLUMN fixed_fee_minor TYPE BIGINT,
  ALTER COLUMN budget_amount TYPE BIGINT;
