-- Phases, activities and allocations become editable.

-- Two phases of one project may not share a name once trimmed, NFKC-normalised and lower-cased.
-- The service computes that key (the engines have no portable normaliser) and stores it beside
-- the project's phase; rows written before this migration carry none until they are next written,
-- and the service compares their names itself.
ALTER TABLE project_phases ADD COLUMN name_key TEXT;
CREATE UNIQUE INDEX project_phases_name_key ON project_phases (project_id, name_key);
-- A project's phases are numbered 0 … n−1 with no gaps or repeats.
CREATE UNIQUE INDEX project_phases_position ON project_phases (project_id, sort_order);

-- The commercial scope of a project phase: the record its pricing terms hang on.
CREATE TABLE commercial_scopes (
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  phase_id TEXT NOT NULL REFERENCES phases (id),
  created_at TEXT NOT NULL,
  PRIMARY KEY (org_id, id),
  UNIQUE (org_id, project_id, phase_id)
);

-- Pricing terms of a scope over time; the latest `effective_from` is in force. Instants are
-- stored as UTC with milliseconds, so their text order is their time order. Amounts are 64-bit on
-- every engine.
CREATE TABLE commercial_terms (
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  scope_id TEXT NOT NULL,
  effective_from TEXT NOT NULL,
  setup_state TEXT NOT NULL,
  pricing_model TEXT NOT NULL
    CHECK (pricing_model IN ('inherit', 'fixed_fee', 'time_and_materials', 'non_billable', 'none')),
  bill_by TEXT NOT NULL CHECK (bill_by IN ('inherit', 'project', 'tasks', 'people', 'none')),
  invoice_by TEXT NOT NULL CHECK (invoice_by IN ('inherit', 'actuals', 'upfront', 'completion', 'milestones', 'none')),
  fixed_fee_minor BIGINT,
  hourly_rate_minor BIGINT,
  currency TEXT,
  created_by TEXT NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL,
  PRIMARY KEY (org_id, id),
  UNIQUE (org_id, scope_id, effective_from),
  FOREIGN KEY (org_id, scope_id) REFERENCES commercial_scopes (org_id, id) ON DELETE CASCADE
);
