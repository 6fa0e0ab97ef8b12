-- Smartsheet rows that time can be logged against. Sheet tracking fills them; entries point at them.
CREATE TABLE work_items (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  phase_id TEXT REFERENCES phases (id),
  task_type_id TEXT REFERENCES tasks (id),
  name TEXT NOT NULL,
  row_number INTEGER,
  wbs_path TEXT NOT NULL DEFAULT '[]',
  budget_hours_seconds INTEGER,
  archived_at TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX work_items_project ON work_items (org_id, project_id);

-- One person's week under review. A week is keyed by its first day in the organisation's week.
CREATE TABLE timesheet_approvals (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  week_start TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'approved', 'rejected')),
  note TEXT,
  submitted_at TEXT NOT NULL,
  reviewed_at TEXT,
  reviewed_by TEXT REFERENCES users (id),
  UNIQUE (org_id, user_id, week_start)
);
CREATE INDEX timesheet_approvals_org_week ON timesheet_approvals (org_id, week_start);

CREATE TABLE time_entries (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id),
  project_id TEXT NOT NULL REFERENCES projects (id),
  task_id TEXT NOT NULL REFERENCES tasks (id),
  phase_id TEXT REFERENCES phases (id),
  work_item_id TEXT REFERENCES work_items (id),
  spent_date TEXT NOT NULL,
  hours_seconds INTEGER NOT NULL CHECK (hours_seconds >= 0),
  rounded_seconds INTEGER NOT NULL CHECK (rounded_seconds >= 0),
  is_running INTEGER NOT NULL DEFAULT 0,
  timer_started_at TEXT,
  started_time TEXT,
  ended_time TEXT,
  notes TEXT,
  billable INTEGER NOT NULL,
  productive INTEGER NOT NULL,
  paid INTEGER NOT NULL,
  billable_rate_minor INTEGER CHECK (billable_rate_minor >= 0),
  cost_rate_minor INTEGER CHECK (cost_rate_minor >= 0),
  currency TEXT,
  -- Set once invoicing exists; a non-null value locks the entry.
  invoice_id TEXT,
  idempotency_key TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
-- The database itself keeps one running timer per person and one entry per retry key.
CREATE UNIQUE INDEX time_entries_one_running ON time_entries (user_id) WHERE is_running = 1;
CREATE UNIQUE INDEX time_entries_idempotency ON time_entries (user_id, idempotency_key)
  WHERE idempotency_key IS NOT NULL;
CREATE INDEX time_entries_user_date ON time_entries (user_id, spent_date);
CREATE INDEX time_entries_org_date ON time_entries (org_id, spent_date);
CREATE INDEX time_entries_project ON time_entries (project_id, spent_date);
CREATE INDEX time_entries_work_item ON time_entries (work_item_id) WHERE work_item_id IS NOT NULL;

CREATE TABLE favourites (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  project_id TEXT NOT NULL REFERENCES projects (id) ON DELETE CASCADE,
  phase_id TEXT REFERENCES phases (id),
  task_id TEXT NOT NULL REFERENCES tasks (id),
  label TEXT NOT NULL DEFAULT '',
  default_duration_seconds INTEGER CHECK (default_duration_seconds >= 0),
  notes TEXT,
  sort_order INTEGER NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX favourites_user ON favourites (org_id, user_id, sort_order);
