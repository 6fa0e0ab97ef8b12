#include "db/migrations.hpp"

#include "common/log.hpp"
#include "common/time.hpp"

#include <algorithm>

namespace quillet::service::db {

int migrate(connection& conn, const std::vector<migration>& list)
{
    conn.execute_script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                        "applied_at TEXT NOT NULL)");
    int current = 0;
    conn.query("SELECT COALESCE(MAX(version), 0) FROM schema_version", {},
               [&](const row& r) { current = static_cast<int>(r.integer(0)); });
    int known = 0;
    for (const auto& m : list)
        known = std::max(known, m.version);
    // A newer build has changed the schema in ways this one cannot read or must not undo.
    if (current > known) {
        throw database_error("the database's schema is at version " + std::to_string(current) +
                             ", newer than this build of the service knows (" + std::to_string(known) +
                             "); run the newer build, or restore a backup taken before it");
    }
    for (const auto& m : list) {
        if (m.version <= current)
            continue;
        transaction tx(conn);
        conn.execute_script(m.sql);
        conn.execute(
            "INSERT INTO schema_version (version, name, applied_at) VALUES (?, ?, ?)",
            {static_cast<std::int64_t>(m.version), std::string(m.name), to_iso8601(std::chrono::system_clock::now())});
        tx.commit();
        current = m.version;
        log::write(log::level::info, "migration_applied", {{"version", std::to_string(m.version)}, {"name", m.name}});
    }
    return current;
}

} // namespace quillet::service::db
