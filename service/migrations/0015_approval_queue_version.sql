-- A counter per organisation that moves on with every change to what the approvals queue answers.
-- The queue holds the approval records alone (no names, no hours), so their inserts, updates and
-- deletes are all that change it; deleting a person or an organisation cascades to the records,
-- whose triggers still fire. An instance that keeps the queue in memory reads the counter (one
-- primary-key lookup) before serving it, so a change made through any instance on the same database
-- is seen by the very next read. Triggers move it, so no writer can forget to.
-- No reference to organisations, for the same reason as the project list's counter.
CREATE TABLE approval_queue_versions (
  org_id TEXT NOT NULL PRIMARY KEY,
  version INTEGER NOT NULL
);
INSERT INTO approval_queue_versions (org_id, version) SELECT id, 1 FROM organisations WHERE true;

CREATE TRIGGER timesheet_approvals_queue_version_insert AFTER INSERT ON timesheet_approvals BEGIN
  INSERT INTO approval_queue_versions (org_id, version) VALUES (NEW.org_id, 1)
    ON CONFLICT (org_id) DO UPDATE SET version = approval_queue_versions.version + 1;
END;
-- A record moved to another organisation changes both queues.
CREATE TRIGGER timesheet_approvals_queue_version_update AFTER UPDATE ON timesheet_approvals BEGIN
  INSERT INTO approval_queue_versions (org_id, version) VALUES (NEW.org_id, 1)
    ON CONFLICT (org_id) DO UPDATE SET version = approval_queue_versions.version + 1;
  INSERT INTO approval_queue_versions (org_id, version) SELECT OLD.org_id, 1 WHERE OLD.org_id IS NOT NEW.org_id
    ON CONFLICT (org_id) DO UPDATE SET version = approval_queue_versions.version + 1;
END;
CREATE TRIGGER timesheet_approvals_queue_version_delete AFTER DELETE ON timesheet_approvals BEGIN
  INSERT INTO approval_queue_versions (org_id, version) VALUES (OLD.org_id, 1)
    ON CONFLICT (org_id) DO UPDATE SET version = approval_queue_versions.version + 1;
END;
