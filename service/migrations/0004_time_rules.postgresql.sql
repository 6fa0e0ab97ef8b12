-- An approved week locks the dates it covered, whatever the organisation's week start day becomes
-- later, so each approval keeps its last day beside its first.
ALTER TABLE timesheet_approvals ADD COLUMN week_end TEXT;
UPDATE timesheet_approvals SET week_end = to_char(week_start::date + 6, 'YYYY-MM-DD') WHERE week_end IS NULL;
-- A writer that gives only the first day still gets a seven-day week.
CREATE FUNCTION timesheet_approvals_week_end() RETURNS trigger LANGUAGE plpgsql AS $body$
BEGIN
  IF NEW.week_end IS NULL THEN
    NEW.week_end := to_char(NEW.week_start::date + 6, 'YYYY-MM-DD');
  END IF;
  RETURN NEW;
END
$body$;
CREATE TRIGGER timesheet_approvals_week_end BEFORE INSERT ON timesheet_approvals
  FOR EACH ROW EXECUTE FUNCTION timesheet_approvals_week_end();
CREATE INDEX timesheet_approvals_user_dates ON timesheet_approvals (user_id, week_start, week_end);

-- A retry key is bound to the operation and body it was first sent with (SHA-256 of both, hex).
-- Entries recorded before this column existed have none and match any retry, as they did.
ALTER TABLE time_entries ADD COLUMN idempotency_request TEXT;

-- Timer stops sent with a retry key, and the answer each gave, so a replayed stop answers the same
-- again and changes nothing.
CREATE TABLE timer_stops (
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  idempotency_key TEXT NOT NULL,
  idempotency_request TEXT NOT NULL,
  response TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (user_id, idempotency_key)
);
