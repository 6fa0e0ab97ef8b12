-- Templates a new project starts from. `current_version` grows with every change of a template, so an
-- instantiation sent against an older version can be told the template changed under it.
CREATE TABLE project_templates (
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT,
  visibility TEXT NOT NULL CHECK (visibility IN ('personal', 'shared')),
  owner_id TEXT NOT NULL REFERENCES users (id),
  definition TEXT NOT NULL,
  current_version INTEGER NOT NULL DEFAULT 1 CHECK (current_version >= 1),
  last_used_at TEXT,
  archived_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (org_id, id)
);
CREATE INDEX project_templates_owner ON project_templates (org_id, owner_id);

-- One project per instantiation retry key: a retried instantiation finds the project the first one
-- made. The key is claimed in the same transaction that creates the project, so the rule rests on
-- this primary key even with concurrent writers.
CREATE TABLE project_template_instantiations (
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  idempotency_key TEXT NOT NULL,
  template_id TEXT NOT NULL REFERENCES project_templates (id),
  project_id TEXT NOT NULL REFERENCES projects (id),
  user_id TEXT NOT NULL REFERENCES users (id),
  request_fingerprint TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (org_id, idempotency_key)
);

-- The commercial terms a phase was created with (pricing, rate source, invoicing, internal budget),
-- kept as given until the commercial scopes that own them exist.
CREATE TABLE project_phase_terms (
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  phase_id TEXT NOT NULL REFERENCES phases (id),
  pricing_model TEXT NOT NULL CHECK (pricing_model IN ('time_and_materials', 'fixed_fee')),
  bill_by TEXT NOT NULL CHECK (bill_by IN ('project', 'tasks', 'people', 'none')),
  invoice_by TEXT NOT NULL CHECK (invoice_by IN ('actuals', 'upfront', 'completion')),
  effective_from TEXT NOT NULL,
  hourly_rate_minor INTEGER CHECK (hourly_rate_minor >= 0),
  fixed_fee_minor INTEGER CHECK (fixed_fee_minor >= 0),
  budget_measure TEXT CHECK (budget_measure IN ('effort_hours', 'labour_cost', 'chargeable_value')),
  budget_amount INTEGER CHECK (budget_amount >= 0),
  budget_currency TEXT,
  budget_warning_percent REAL,
  budget_reset_period TEXT CHECK (budget_reset_period IN ('none', 'monthly')),
  budget_effective_from TEXT,
  created_at TEXT NOT NULL,
  PRIMARY KEY (org_id, project_id, phase_id)
);

-- The project lists read by organisation and name.
CREATE INDEX projects_org_name ON projects (org_id, name);
