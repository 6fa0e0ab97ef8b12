-- A counter per organisation that moves on with every change to what the project list answers: its
-- projects, their clients, allocations and the organisation's default currency. An instance that
-- keeps the list in memory reads the counter (one primary-key lookup) before serving it, so a
-- change made through any instance on the same database is seen by the very next list. Triggers
-- move it, so writers in every part of the service (and later ones) cannot forget to.
-- No reference to organisations: an organisation's deletion cascades to its projects, whose
-- triggers still write here.
CREATE TABLE project_list_versions (
  org_id TEXT NOT NULL PRIMARY KEY,
  version BIGINT NOT NULL
);
INSERT INTO project_list_versions (org_id, version) SELECT id, 1 FROM organisations;

CREATE FUNCTION project_list_version_bump() RETURNS trigger LANGUAGE plpgsql AS $body$
DECLARE
  org TEXT;
  changed RECORD;
BEGIN
  IF TG_OP = 'DELETE' THEN
    changed := OLD;
  ELSE
    changed := NEW;
  END IF;
  IF TG_TABLE_NAME = 'organisations' THEN
    org := changed.id;
  ELSIF TG_TABLE_NAME = 'user_assignments' THEN
    -- An allocation's organisation id is filled by every writer; its project's is the same.
    org := changed.org_id;
    IF org IS NULL THEN
      SELECT p.org_id INTO org FROM projects p WHERE p.id = changed.project_id;
    END IF;
  ELSE
    org := changed.org_id;
  END IF;
  IF org IS NOT NULL THEN
    INSERT INTO project_list_versions (org_id, version) VALUES (org, 1)
      ON CONFLICT (org_id) DO UPDATE SET version = project_list_versions.version + 1;
  END IF;
  RETURN NULL;
END
$body$;

CREATE TRIGGER organisations_list_version_currency AFTER UPDATE OF default_currency ON organisations
  FOR EACH ROW WHEN (OLD.default_currency IS DISTINCT FROM NEW.default_currency)
  EXECUTE FUNCTION project_list_version_bump();
CREATE TRIGGER projects_list_version AFTER INSERT OR UPDATE OR DELETE ON projects
  FOR EACH ROW EXECUTE FUNCTION project_list_version_bump();
CREATE TRIGGER clients_list_version AFTER INSERT OR UPDATE OR DELETE ON clients
  FOR EACH ROW EXECUTE FUNCTION project_list_version_bump();
CREATE TRIGGER user_assignments_list_version AFTER INSERT OR UPDATE OR DELETE ON user_assignments
  FOR EACH ROW EXECUTE FUNCTION project_list_version_bump();
