/*
 * Checks that starting the server on a database whose schema_version table records a version past
 * the newest embedded migration throws db::database_error naming that version. A database at
 * exactly the newest version still starts. A helper migrates a fresh file and can add one extra
 * version row. The test then reopens the file and counts rows to show no migration ran on top of
 * the newer schema.
 */
#include "app/server.hpp"
#include "db/migrations.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

namespace quillet::service {
namespace {

// Takes the highest version rather than the last listed, so the order of the embedded list does
// not matter; an empty list gives 0.
int newest_known()
{
    int newest = 0;
    for (const auto& m : db::embedded_migrations())
        newest = std::max(newest, m.version);
    return newest;
}

// A database left behind by a newer build, at `ahead` versions past the newest this one knows.
std::string database_ahead_by(const testing::temporary_folder& folder, int ahead)
{
    const auto path = (folder / "service.db").string();
    db::connection conn(path);
    db::migrate(conn);
    if (ahead > 0) {
        conn.execute("INSERT INTO schema_version (version, name, applied_at) VALUES (?, 'from_a_newer_build', ?)",
                     {std::int64_t{newest_known() + ahead}, std::string("2030-01-01T00:00:00.000Z")});
    }
    return path;
}

TEST(SchemaVersion, AServiceRefusesADatabaseNewerThanItself)
{
    // 0 is the control case; 1 and 40 show that both a near and a far jump are refused.
    for (const int ahead : {0, 1, 40}) {
        testing::temporary_folder folder{"quillet-schema-"};
        config settings;
        settings.db_path = database_ahead_by(folder, ahead);
        settings.listen_port = 0;
        settings.simulated_sign_in = true;
        settings.quiet = true;
        server app(settings);
        if (ahead == 0) {
            EXPECT_GT(app.start(), 0) << "a database at this build's own version opens";
            continue;
        }
        try {
            app.start();
            ADD_FAILURE() << "started on a schema " << ahead << " versions ahead";
        } catch (const db::database_error& refused) {
            const std::string message = refused.what();
            EXPECT_NE(message.find("version " + std::to_string(newest_known() + ahead)), std::string::npos) << message;
            EXPECT_NE(message.find("newer than this build"), std::string::npos) << message;
        }
        // Nothing was applied on top of the newer schema.
        db::connection conn(settings.db_path);
        std::int64_t rows = 0;
        conn.query("SELECT COUNT(*) FROM schema_version", {}, [&](const db::row& r) { rows = r.integer(0); });
        // Reached only for ahead of 1 or 40, since the 0 case continues earlier. The expected
        // count is one row per embedded migration plus the inserted newer row, so with 10
        // migrations it expects 11.
        EXPECT_EQ(rows, static_cast<std::int64_t>(db::embedded_migrations().size()) + 1);
    }
}

} // namespace
} // namespace quillet::service
