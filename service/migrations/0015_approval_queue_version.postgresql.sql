-- A counter per organisation that moves on with every change to what the approvals queue answers.
-- The queue holds the approval records alone (no names, no hours), so their inserts, updates and
-- deletes are all that change it; deleting a person or an organisation cascades to the records,
-- whose triggers still fire. An instance that keeps the queue in memory reads the counter (one
-- primary-key lookup) before serving it, so a change made through any instance on the same database
-- is seen by the very next read. Triggers move it, so no writer can forget to.
-- No reference to organisations, for the same reason as the project list's counter.
CREATE TABLE approval_queue_versions (
  org_id TEXT NOT NULL PRIMARY KEY,
  version BIGINT NOT NULL
);
INSERT INTO approval_queue_versions (org_id, version) SELECT id, 1 FROM organisations;

CREATE FUNCTION approval_queue_version_bump() RETURNS trigger LANGUAGE plpgsql AS $body$
BEGIN
  IF TG_OP <> 'DELETE' THEN
    INSERT INTO approval_queue_versions (org_id, version) VALUES (NEW.org_id, 1)
      ON CONFLICT (org_id) DO UPDATE SET version = approval_queue_versions.version + 1;
  END IF;
  -- A record moved to another organisation changes both queues.
  IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.org_id IS DISTINCT FROM NEW.org_id) THEN
    INSERT INTO approval_queue_versions (org_id, version) VALUES (OLD.org_id, 1)
      ON CONFLICT (org_id) DO UPDATE SET version = approval_queue_versions.version + 1;
  END IF;
  RETURN NULL;
END
$body$;

CREATE TRIGGER timesheet_approvals_queue_version AFTER INSERT OR UPDATE OR DELETE ON timesheet_approvals
  FOR EACH ROW EXECUTE FUNCTION approval_queue_version_bump();
