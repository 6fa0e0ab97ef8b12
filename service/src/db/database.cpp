/*
 * Chooses the SQLite or PostgreSQL engine by location and gives transactions and leases their
 * scope rules. A transaction begins on construction and rolls back unless it was committed. A
 * lease returns its connection to the pool when it ends.
 */
#include "db/database.hpp"

#include "db/postgresql.hpp"
#include "db/sqlite.hpp"

#include <random>
#include <thread>

namespace quillet::service::db {

bool is_postgresql_location(std::string_view location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

connection::connection(const std::string& location)
{
    // Any location that is not a postgres URI, a plain path included, opens as SQLite.
    if (is_postgresql_location(location))
        m_engine = std::make_unique<postgresql::pg_connection>(location);
    else
        m_engine = std::make_unique<sqlite::sqlite_connection>(location);
}

transaction::transaction(connection& conn, isolation level) : m_conn(conn)
{
    m_conn.engine_connection().begin(level);
}

transaction::~transaction()
{
    if (!m_done)
        m_conn.engine_connection().rollback();
}

void transaction::commit()
{
    m_conn.engine_connection().commit();
    // Set only after commit returns, so a commit that throws is still rolled back by the
    // destructor.
    m_done = true;
}

lease::~lease()
{
    // A moved-from lease holds no connection and returns nothing, so each connection goes back to
    // its pool only once, together with the writer lock.
    if (m_owner && m_conn)
        m_owner->release(std::move(m_conn), std::move(m_writing));
}

pool::pool(std::string location, std::size_t size) : m_location(std::move(location))
{
    if (is_postgresql_location(m_location))
        m_engine = std::make_unique<postgresql::pg_pool>(m_location, size);
    else
        m_engine = std::make_unique<sqlite::sqlite_pool>(m_location, size);
}

pool::~pool() = default;

lease pool::acquire()
{
    return m_engine->acquire();
}

lease pool::acquire_writer()
{
    return m_engine->acquire_writer();
}

namespace detail {
void wait_before_retry(int attempt)
{
    // Full jitter over a window that doubles with each attempt, from 2 ms up to about a quarter second.
    thread_local std::minstd_rand random(std::random_device{}());
    // Attempt 1 draws 0 to 4 ms, attempt 3 draws 0 to 16 ms, and attempt 7 onward draws 0 to 256
    // ms.
    const int window_ms = 2 << std::min(attempt, 7);
    std::uniform_int_distribution<int> pick(0, window_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(random)));
}
} // namespace detail

} // namespace quillet::service::db
