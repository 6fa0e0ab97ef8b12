#include "db/migrations.hpp"

#include "common/log.hpp"

namespace quillet::service::db {

int migrate(connection& conn, const std::vector<migration>& list)
{
    conn.execute_script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                        "applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')))");
    int current = 0;
    conn.query("SELECT IFNULL(MAX(version), 0) FROM schema_version", {},
               [&](const row& r) { current = static_cast<int>(r.integer(0)); });
    for (const auto& m : list) {
        if (m.version <= current)
            continue;
        transaction tx(conn);
        conn.execute_script(m.sql);
        conn.execute("INSERT INTO schema_version (version, name) VALUES (?, ?)",
                     {static_cast<std::int64_t>(m.version), std::string(m.name)});
        tx.commit();
        current = m.version;
        log::write(log::level::info, "migration_applied", {{"version", std::to_string(m.version)}, {"name", m.name}});
    }
    return current;
}

} // namespace quillet::service::db
