-- Time structure and commercial records; their endpoints arrive later, the seed fills them now.
CREATE TABLE clients (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  currency TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  UNIQUE (org_id, name)
);

CREATE TABLE projects (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  client_id TEXT REFERENCES clients (id),
  name TEXT NOT NULL,
  code TEXT,
  type TEXT NOT NULL DEFAULT 'tm' CHECK (type IN ('fixed', 'tm', 'non_billable')),
  bill_by TEXT NOT NULL DEFAULT 'project' CHECK (bill_by IN ('project', 'tasks', 'people', 'none')),
  hourly_rate_minor INTEGER,
  fee_minor INTEGER,
  budget_by TEXT NOT NULL DEFAULT 'none'
    CHECK (budget_by IN ('none', 'project_hours', 'project_fees', 'task_hours', 'task_fees', 'person_hours')),
  budget_amount INTEGER,
  budget_is_monthly INTEGER NOT NULL DEFAULT 0,
  over_budget_pct REAL,
  starts_on TEXT,
  ends_on TEXT,
  notes TEXT,
  currency_override TEXT,
  archived_at TEXT,
  created_at TEXT NOT NULL,
  UNIQUE (org_id, name)
);
CREATE INDEX projects_org ON projects (org_id, archived_at);

-- The organisation's phase catalogue.
CREATE TABLE phases (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  archived_at TEXT,
  created_at TEXT NOT NULL,
  UNIQUE (org_id, name)
);

CREATE TABLE project_phases (
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  phase_id TEXT NOT NULL REFERENCES phases (id),
  sort_order INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (project_id, phase_id)
);

CREATE TABLE entry_types (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  billable INTEGER NOT NULL DEFAULT 1,
  paid INTEGER NOT NULL DEFAULT 1,
  productive INTEGER NOT NULL DEFAULT 1,
  system_key TEXT,
  archived_at TEXT,
  created_at TEXT NOT NULL,
  UNIQUE (org_id, name)
);

-- Activities; "task" is the stored name.
CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  entry_type_id TEXT REFERENCES entry_types (id),
  default_billable INTEGER NOT NULL DEFAULT 1,
  default_hourly_rate_minor INTEGER,
  is_default INTEGER NOT NULL DEFAULT 0,
  archived_at TEXT,
  created_at TEXT NOT NULL,
  UNIQUE (org_id, name)
);

-- Catalogue phases an activity is limited to; none means any phase.
CREATE TABLE task_phases (
  task_id TEXT NOT NULL REFERENCES tasks (id) ON DELETE CASCADE,
  phase_id TEXT NOT NULL REFERENCES phases (id) ON DELETE CASCADE,
  PRIMARY KEY (task_id, phase_id)
);

CREATE TABLE task_assignments (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  task_id TEXT NOT NULL REFERENCES tasks (id),
  phase_id TEXT REFERENCES phases (id),
  billable INTEGER NOT NULL DEFAULT 1,
  hourly_rate_minor INTEGER,
  budget_amount INTEGER
);
-- One allocation per activity and phase, and one without a phase.
CREATE UNIQUE INDEX task_assignments_unique ON task_assignments (project_id, task_id, COALESCE(phase_id, ''));

CREATE TABLE user_assignments (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id),
  is_project_manager INTEGER NOT NULL DEFAULT 0,
  use_default_rates INTEGER NOT NULL DEFAULT 1,
  hourly_rate_minor INTEGER,
  cost_rate_minor INTEGER,
  budget_amount INTEGER,
  UNIQUE (project_id, user_id)
);
