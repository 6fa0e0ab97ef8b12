-- Each person's daily targets over time: for every weekday a total and a billable target in
-- seconds. The version with the latest `effective_from` on or before a date is in force there.
CREATE TABLE member_daily_targets (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  effective_from TEXT NOT NULL,
  mon_total_seconds BIGINT NOT NULL CHECK (mon_total_seconds >= 0),
  mon_billable_seconds BIGINT NOT NULL CHECK (mon_billable_seconds >= 0),
  tue_total_seconds BIGINT NOT NULL CHECK (tue_total_seconds >= 0),
  tue_billable_seconds BIGINT NOT NULL CHECK (tue_billable_seconds >= 0),
  wed_total_seconds BIGINT NOT NULL CHECK (wed_total_seconds >= 0),
  wed_billable_seconds BIGINT NOT NULL CHECK (wed_billable_seconds >= 0),
  thu_total_seconds BIGINT NOT NULL CHECK (thu_total_seconds >= 0),
  thu_billable_seconds BIGINT NOT NULL CHECK (thu_billable_seconds >= 0),
  fri_total_seconds BIGINT NOT NULL CHECK (fri_total_seconds >= 0),
  fri_billable_seconds BIGINT NOT NULL CHECK (fri_billable_seconds >= 0),
  sat_total_seconds BIGINT NOT NULL CHECK (sat_total_seconds >= 0),
  sat_billable_seconds BIGINT NOT NULL CHECK (sat_billable_seconds >= 0),
  sun_total_seconds BIGINT NOT NULL CHECK (sun_total_seconds >= 0),
  sun_billable_seconds BIGINT NOT NULL CHECK (sun_billable_seconds >= 0),
  -- Set by a person or an organisation default, not derived from weekly capacity.
  is_manual INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  UNIQUE (org_id, user_id, effective_from)
);

-- The approvals queue is read by status across the organisation, newest weeks first.
CREATE INDEX timesheet_approvals_org_status ON timesheet_approvals (org_id, status, week_start);
