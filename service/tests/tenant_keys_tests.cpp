/*
 * Checks that the database is partitioned by organisation. One test migrates a fresh file and
 * requires each table outside shared_tables to have an organisation id column that leads its
 * primary key or an index; the column is id for organisations itself. Another drives the API
 * through the demo_time fixture and then looks for rows with a null org_id. A third applies only
 * the early migrations and writes rows without organisation ids. It then migrates the rest and
 * checks that each row gained the right one.
 */
#include "db/migrations.hpp"
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillet::service {
namespace {

// Tables no single organisation owns: the tenants themselves, people (who may belong to several
// organisations, and sign in before one is chosen), and sign-in state that is looked up by a hash
// before the organisation is known. Every other table is placed by organisation.
const std::set<std::string> shared_tables = {
    "schema_version", "settings", "users", "identities", "auth_attempts", "refresh_tokens", "simulated_sign_in_grants",
};

// Lists base tables only, in name order, so views never appear. SQLite's internal sqlite_ tables
// are left out, and on PostgreSQL only the current schema is read.
std::vector<std::string> tables(db::connection& conn)
{
    std::vector<std::string> names;
    conn.query(conn.kind() == db::engine::postgresql
                   ? "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() AND "
                     "table_type = 'BASE TABLE' ORDER BY table_name"
                   : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
               {}, [&](const db::row& r) { names.push_back(r.text(0)); });
    return names;
}

bool has_column(db::connection& conn, const std::string& table, const std::string& column)
{
    // query_one yields a value only when a row matches, so has_value gives the answer; table and
    // column are bound as parameters.
    return conn
        .query_one(conn.kind() == db::engine::postgresql
                       ? "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() AND "
                         "table_name = ? AND column_name = ?"
                       : "SELECT 1 FROM pragma_table_info(?) WHERE name = ?",
                   {table, column}, [](const db::row&) { return true; })
        .has_value();
}

// Whether the primary key or an index of `table` starts with `column`.
bool leads_a_key(db::connection& conn, const std::string& table, const std::string& column)
{
    const bool primary_key_leads = conn.query_one("SELECT 1 FROM pragma_table_info(?) WHERE name = ? AND pk = 1",
                                                  {table, column}, [](const db::row&) { return true; })
                                       .has_value();
    // Joins each index of the table to its columns and keeps seqno 0, the leading column;
    // index_list also reports the indexes SQLite creates for UNIQUE constraints.
    const bool index_leads =
        conn.query_one("SELECT 1 FROM pragma_index_list(?) AS l, pragma_index_info(l.name) AS i WHERE i.seqno = 0 AND "
                       "i.name = ?",
                       {table, column}, [](const db::row&) { return true; })
            .has_value();
    return primary_key_leads || index_leads;
}

TEST(TenantKeys, EveryOrganisationOwnedTableLeadsAKeyWithTheOrganisation)
{
    testing::temporary_folder folder{"quillet-tenant-"};
    db::connection conn((folder / "service.db").string());
    db::migrate(conn);
    const auto all = tables(conn);
    // Keeps the list honest: a shared name that is no longer a table fails here instead of quietly
    // excusing nothing.
    for (const auto& shared : shared_tables)
        EXPECT_NE(std::find(all.begin(), all.end(), shared), all.end()) << shared << " is no longer a table";
    for (const auto& table : all) {
        if (shared_tables.contains(table))
            continue;
        // organisations is keyed by its own id; every other owned table must carry org_id.
        const std::string column = table == "organisations" ? "id" : "org_id";
        EXPECT_TRUE(has_column(conn, table, column)) << table << " has no organisation id";
        EXPECT_TRUE(leads_a_key(conn, table, column)) << table << " has no key or index led by the organisation id";
    }
}

class TenantRows : public testing::demo_time {
protected:
    // Rows of every organisation-owned table whose organisation id is missing.
    std::map<std::string, std::int64_t> rows_without_organisation()
    {
        std::map<std::string, std::int64_t> missing;
        // Uses a connection from the running service, so the check sees the rows the API requests
        // just wrote.
        auto conn = app.service().database().acquire();
        for (const auto& table : tables(*conn)) {
            // Tables lacking org_id are skipped here; the schema test reports those.
            if (shared_tables.contains(table) || !has_column(*conn, table, "org_id"))
                continue;
            // The table name is concatenated because SQL cannot bind identifiers as parameters; it
            // comes from the catalogue listing.
            const auto n = count("SELECT COUNT(*) FROM " + table + " WHERE org_id IS NULL");
            // Only tables with missing ids enter the map, so an empty map means every owned row
            // has its organisation.
            if (n > 0)
                missing[table] = n;
        }
        return missing;
    }
};

TEST_F(TenantRows, SeededAndRecordedRowsCarryTheirOrganisation)
{
    // Starting and then stopping a timer, with a fresh idempotency key for the stop, is what gives
    // timer_stops the row checked below.
    ASSERT_EQ(app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member).status, 201);
    ASSERT_EQ(app.send_json("POST", "/api/time-entries/timer/stop", {{"idempotency_key", new_uuid()}}, member).status,
              200);
    ASSERT_EQ(app.send_json("POST", "/api/favourites",
                            {{"project_id", website()}, {"task_id", design()}, {"phase_id", discovery()}}, member)
                  .status,
              201);
    // The structure operations write those tables too: a phase joins a project, an activity is
    // limited to a phase, and a person leaves a project and is allocated again.
    const auto joined =
        app.send_json("POST", "/api/projects/" + operations() + "/phases", {{"name", "Wrap-up"}}, admin);
    ASSERT_EQ(joined.status, 201) << joined.body;
    const auto activity = app.send_json(
        "POST", "/api/tasks",
        {{"name", "Research"}, {"entry_type_id", id_of("entry_types", "Internal work")}, {"phase_ids", {discovery()}}},
        admin);
    ASSERT_EQ(activity.status, 201) << activity.body;
    const auto people = "/api/projects/" + website() + "/user-assignments";
    const auto sam = user_id("member@demo.quillet.test");
    // The member's existing allocation on the website project is deleted first, so the allocation
    // below writes a new row.
    for (const auto& a : app.get(people, admin).json()) {
        if (a["userId"] == sam)
            ASSERT_EQ(app.send("DELETE", "/api/user-assignments/" + a["id"].get<std::string>(), "", admin).status, 204);
    }
    const auto allocated = app.send_json("POST", people, {{"user_id", sam}}, admin);
    ASSERT_EQ(allocated.status, 201) << allocated.body;

    // The tables whose writers had to learn the organisation id have rows to look at.
    for (const auto* table : {"project_phases", "task_phases", "task_assignments", "user_assignments", "timer_stops"})
        EXPECT_GT(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(rows_without_organisation(), (std::map<std::string, std::int64_t>{}));
}

TEST(TenantKeys, RowsWrittenBeforeTheOrganisationIdArrivedAreGivenIt)
{
    testing::temporary_folder folder{"quillet-tenant-"};
    db::connection conn((folder / "service.db").string());
    std::vector<db::migration> before;
    for (const auto& m : db::embedded_migrations()) {
        // Only migrations numbered below 9 are applied, so the link tables and timer_stops take
        // rows with no org_id; the later migrations must fill it in.
        if (m.version < 9)
            before.push_back(m);
    }
    db::migrate(conn, before);
    const std::vector<db::value> at = {std::string("2026-01-01T00:00:00.000Z")};
    // Two organisations and two memberships for the same person give the backfill a choice: the
    // ended membership in org-b must lose to the active one in org-a.
    const struct {
        const char* sql;
        std::vector<db::value> params;
    } rows[] = {
        {"INSERT INTO organisations (id, name, created_at) VALUES ('org-b', 'Other', ?)", at},
        {"INSERT INTO organisations (id, name, created_at) VALUES ('org-a', 'Studio', ?)", at},
        {"INSERT INTO users (id, name, email, created_at) VALUES ('u', 'Pat', 'pat@studio.test', ?)", at},
        // An earlier membership that has ended, then the one in use.
        {"INSERT INTO memberships (org_id, user_id, role, status, created_at) VALUES ('org-b', 'u', 'member', "
         "'inactive', '2025-01-01T00:00:00.000Z')",
         {}},
        {"INSERT INTO memberships (org_id, user_id, role, created_at) VALUES ('org-a', 'u', 'member', ?)", at},
        {"INSERT INTO projects (id, org_id, name, created_at) VALUES ('p', 'org-a', 'Site', ?)", at},
        {"INSERT INTO phases (id, org_id, name, created_at) VALUES ('ph', 'org-a', 'Discovery', ?)", at},
        {"INSERT INTO tasks (id, org_id, name, created_at) VALUES ('t', 'org-a', 'Design', ?)", at},
        {"INSERT INTO project_phases (project_id, phase_id) VALUES ('p', 'ph')", {}},
        {"INSERT INTO task_phases (task_id, phase_id) VALUES ('t', 'ph')", {}},
        {"INSERT INTO task_assignments (id, project_id, task_id) VALUES ('ta', 'p', 't')", {}},
        {"INSERT INTO user_assignments (id, project_id, user_id) VALUES ('ua', 'p', 'u')", {}},
        {"INSERT INTO timer_stops (user_id, idempotency_key, idempotency_request, response, created_at) VALUES "
         "('u', 'k', 'r', '{}', ?)",
         at},
    };
    for (const auto& row : rows)
        conn.execute(row.sql, row.params);
    // Runs every embedded migration, so the ones from 9 upward now apply to the existing rows.
    db::migrate(conn);
    for (const auto* table : {"project_phases", "task_phases", "task_assignments", "user_assignments", "timer_stops"}) {
        SCOPED_TRACE(table);
        std::vector<std::optional<std::string>> orgs;
        conn.query(std::string("SELECT org_id FROM ") + table, {},
                   [&](const db::row& r) { orgs.push_back(r.optional_text(0)); });
        // Each table holds exactly one row, so the list must be just org-a. A null would show as
        // std::nullopt, and org-b would mean the ended membership was used.
        EXPECT_EQ(orgs, (std::vector<std::optional<std::string>>{"org-a"}))
            << "the timer stop goes to the active membership, the rest to their project or activity";
    }
}

} // namespace
} // namespace quillet::service
