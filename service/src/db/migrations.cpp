#include "db/migrations.hpp"

#include "common/log.hpp"
#include "common/time.hpp"

#include <algorithm>

namespace quillet::service::db {

namespace {
// The advisory lock every instance takes to migrate one PostgreSQL database ("QTmigrat").
constexpr const char* migration_lock = "5157546d69677261";

// Holds PostgreSQL's session-level advisory lock for migrations from construction to destruction.
class migration_guard {
public:
    explicit migration_guard(connection& conn) : m_conn(conn)
    {
        if (m_conn.kind() == engine::postgresql)
            m_conn.execute_script(std::string("SELECT pg_advisory_lock(x'") + migration_lock + "'::bigint)");
    }
    ~migration_guard()
    {
        if (m_conn.kind() != engine::postgresql)
            return;
        try {
            m_conn.execute_script(std::string("SELECT pg_advisory_unlock(x'") + migration_lock + "'::bigint)");
        } catch (...) {
            // The lock goes with the session when the connection closes.
        }
    }
    migration_guard(const migration_guard&) = delete;
    migration_guard& operator=(const migration_guard&) = delete;

private:
    connection& m_conn;
};
} // namespace

int migrate(connection& conn, const std::vector<migration>& list)
{
    const migration_guard guard(conn);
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
        const bool own_form = conn.kind() == engine::postgresql && m.postgresql_sql;
        conn.execute_script(own_form ? m.postgresql_sql : m.sql);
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
