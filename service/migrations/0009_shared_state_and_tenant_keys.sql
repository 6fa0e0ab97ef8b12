-- The simulated sign-in provider's codes and access tokens, kept as SHA-256 hashes in the database
-- so that any instance of the service redeems what another issued, and a code only once.
-- Times are milliseconds since 1970, so they need 64 bits (BIGINT) on every engine.
CREATE TABLE simulated_sign_in_grants (
  grant_hash TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('code', 'token')),
  subject TEXT NOT NULL,
  email TEXT NOT NULL,
  name TEXT NOT NULL,
  redirect_uri TEXT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX simulated_sign_in_grants_expiry ON simulated_sign_in_grants (kind, expires_at);

-- Every table an organisation owns carries the organisation's id as the leading column of its key
-- or of an index, so rows can be placed by tenant. Link tables take it from the row they hang off.
ALTER TABLE project_phases ADD COLUMN org_id TEXT REFERENCES organisations (id) ON DELETE CASCADE;
UPDATE project_phases SET org_id = (SELECT p.org_id FROM projects p WHERE p.id = project_phases.project_id);
CREATE INDEX project_phases_org ON project_phases (org_id, project_id);

ALTER TABLE task_phases ADD COLUMN org_id TEXT REFERENCES organisations (id) ON DELETE CASCADE;
UPDATE task_phases SET org_id = (SELECT t.org_id FROM tasks t WHERE t.id = task_phases.task_id);
CREATE INDEX task_phases_org ON task_phases (org_id, task_id);

ALTER TABLE task_assignments ADD COLUMN org_id TEXT REFERENCES organisations (id) ON DELETE CASCADE;
UPDATE task_assignments SET org_id = (SELECT p.org_id FROM projects p WHERE p.id = task_assignments.project_id);
CREATE INDEX task_assignments_org ON task_assignments (org_id, project_id);

ALTER TABLE user_assignments ADD COLUMN org_id TEXT REFERENCES organisations (id) ON DELETE CASCADE;
UPDATE user_assignments SET org_id = (SELECT p.org_id FROM projects p WHERE p.id = user_assignments.project_id);
CREATE INDEX user_assignments_org ON user_assignments (org_id, user_id);

-- A replayed stop belongs to the organisation the person was working in; older rows take the
-- person's earliest active membership.
ALTER TABLE timer_stops ADD COLUMN org_id TEXT REFERENCES organisations (id) ON DELETE CASCADE;
UPDATE timer_stops SET org_id = (
  SELECT m.org_id FROM memberships m WHERE m.user_id = timer_stops.user_id AND m.status = 'active'
  ORDER BY m.created_at, m.org_id LIMIT 1);
CREATE INDEX timer_stops_org ON timer_stops (org_id, user_id);

CREATE INDEX sessions_org ON sessions (org_id, user_id);
CREATE INDEX auth_codes_org ON auth_codes (org_id, user_id);
