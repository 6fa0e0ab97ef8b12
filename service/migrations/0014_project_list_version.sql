-- A counter per organisation that moves on with every change to what the project list answers: its
-- projects, their clients, allocations and the organisation's default currency. An instance that
-- keeps the list in memory reads the counter (one primary-key lookup) before serving it, so a
-- change made through any instance on the same database is seen by the very next list. Triggers
-- move it, so writers in every part of the service (and later ones) cannot forget to.
-- No reference to organisations: an organisation's deletion cascades to its projects, whose
-- triggers still write here.
CREATE TABLE project_list_versions (
  org_id TEXT NOT NULL PRIMARY KEY,
  version INTEGER NOT NULL
);
INSERT INTO project_list_versions (org_id, version) SELECT id, 1 FROM organisations WHERE true;

CREATE TRIGGER organisations_list_version_currency AFTER UPDATE OF default_currency ON organisations
WHEN OLD.default_currency IS NOT NEW.default_currency BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT NEW.id AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;

CREATE TRIGGER projects_list_version_insert AFTER INSERT ON projects BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT NEW.org_id AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;
CREATE TRIGGER projects_list_version_update AFTER UPDATE ON projects BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT NEW.org_id AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;
CREATE TRIGGER projects_list_version_delete AFTER DELETE ON projects BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT OLD.org_id AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;

CREATE TRIGGER clients_list_version_insert AFTER INSERT ON clients BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT NEW.org_id AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;
CREATE TRIGGER clients_list_version_update AFTER UPDATE ON clients BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT NEW.org_id AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;
CREATE TRIGGER clients_list_version_delete AFTER DELETE ON clients BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT OLD.org_id AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;

-- An allocation's organisation id is filled by every writer; its project's is the same.
CREATE TRIGGER user_assignments_list_version_insert AFTER INSERT ON user_assignments BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT COALESCE(NEW.org_id, (SELECT p.org_id FROM projects p WHERE p.id = NEW.project_id)) AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;
CREATE TRIGGER user_assignments_list_version_update AFTER UPDATE ON user_assignments BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT COALESCE(NEW.org_id, (SELECT p.org_id FROM projects p WHERE p.id = NEW.project_id)) AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;
CREATE TRIGGER user_assignments_list_version_delete AFTER DELETE ON user_assignments BEGIN
  INSERT INTO project_list_versions (org_id, version) SELECT org, 1 FROM (SELECT COALESCE(OLD.org_id, (SELECT p.org_id FROM projects p WHERE p.id = OLD.project_id)) AS org) WHERE org IS NOT NULL
    ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
END;
