#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillet::service::db {

struct database_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The engine gave up a transaction because it raced another one (a serialisation failure or a
// deadlock). Running the same unit of work again can succeed; run_in_transaction does so.
struct retryable_error : database_error {
    using database_error::database_error;
};

// A unique constraint refused a row. Under SERIALIZABLE, PostgreSQL reports an insert that raced a
// concurrent one this way (rather than as a serialisation failure) when the transaction did not read
// the key first or the rival did not run serialisable; run_in_transaction runs such work once more.
struct unique_violation : database_error {
    using database_error::database_error;
};

enum class engine {
    sqlite,
    postgresql
};

// What a transaction must be protected from. SQLite runs one writer at a time, which is serialisable
// whatever is asked; PostgreSQL runs the level asked for.
enum class isolation {
    read_committed,
    serializable
};

// A value bound to a statement parameter. Everything that reaches SQL goes through one of these.
using value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

inline value null_value()
{
    return nullptr;
}
template <typename T>
value optional_value(const std::optional<T>& v)
{
    if (!v)
        return nullptr;
    if constexpr (std::is_same_v<T, bool>)
        return static_cast<std::int64_t>(*v ? 1 : 0);
    else if constexpr (std::is_integral_v<T>)
        return static_cast<std::int64_t>(*v);
    else
        return value(*v);
}

// One row of a result, read by column number from 0. Each engine reads its own representation.
class row {
public:
    virtual bool is_null(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    std::optional<std::string> optional_text(int column) const
    {
        if (is_null(column))
            return std::nullopt;
        return text(column);
    }
    std::optional<std::int64_t> optional_integer(int column) const
    {
        if (is_null(column))
            return std::nullopt;
        return integer(column);
    }

protected:
    ~row() = default;
};

// Reads a row's columns one after another, so a record is read in the order of its SELECT list
// without numbering every column.
class columns {
public:
    explicit columns(const row& r) : m_row(r) {}
    std::string text() { return m_row.text(m_next++); }
    std::optional<std::string> optional_text() { return m_row.optional_text(m_next++); }
    std::int64_t integer() { return m_row.integer(m_next++); }
    std::optional<std::int64_t> optional_integer() { return m_row.optional_integer(m_next++); }
    bool flag() { return integer() != 0; }

private:
    const row& m_row;
    int m_next = 0;
};

// A callback for each row without the allocation of a std::function.
class row_visitor {
public:
    template <typename Visit>
    explicit row_visitor(Visit& visit)
        : m_target(&visit), m_call([](void* target, const row& r) { (*static_cast<Visit*>(target))(r); })
    {
    }
    void operator()(const row& r) const { m_call(m_target, r); }

private:
    void* m_target;
    void (*m_call)(void*, const row&);
};

// What each engine provides behind db::connection.
class connection_engine {
public:
    virtual ~connection_engine() = default;
    virtual db::engine kind() const = 0;
    virtual void execute_script(std::string_view sql) = 0;
    virtual void query(std::string_view sql, const std::vector<value>& params, row_visitor visit) = 0;
    virtual int execute(std::string_view sql, const std::vector<value>& params) = 0;
    virtual void begin(isolation level) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // Keeps every other writer's transaction out until end_turn_alone(), once those in flight have
    // ended; taken before begin(). Engines with a single writer already write alone.
    virtual void take_turn_alone() {}
    virtual void end_turn_alone() noexcept {}
};

// Answers whether `location` names a PostgreSQL database (a postgresql:// or postgres:// URI)
// rather than a SQLite file.
bool is_postgresql_location(std::string_view location);

// One connection to the database named by `location`: a SQLite file path, or a PostgreSQL URI.
// Statements write every parameter as `?`; the engine numbers them in its own style.
class connection {
public:
    explicit connection(const std::string& location);
    explicit connection(std::unique_ptr<connection_engine> engine) : m_engine(std::move(engine)) {}
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    db::engine kind() const { return m_engine->kind(); }
    void execute_script(std::string_view sql) { m_engine->execute_script(sql); }
    // Runs a statement with bound parameters and returns each row to `visit`.
    template <typename Visit>
    void query(std::string_view sql, const std::vector<value>& params, Visit&& visit)
    {
        m_engine->query(sql, params, row_visitor(visit));
    }
    // Runs a query that answers at most one row and reads that row with `read`.
    template <typename Read>
    auto query_one(std::string_view sql, const std::vector<value>& params, Read&& read)
        -> std::optional<std::invoke_result_t<Read&, const row&>>
    {
        std::optional<std::invoke_result_t<Read&, const row&>> found;
        query(sql, params, [&](const row& r) { found = read(r); });
        return found;
    }
    // Runs a statement that returns no rows; answers the number of rows changed.
    int execute(std::string_view sql, const std::vector<value>& params = {}) { return m_engine->execute(sql, params); }

    connection_engine& engine_connection() { return *m_engine; }

private:
    std::unique_ptr<connection_engine> m_engine;
};

// A transaction, rolled back if the scope ends without commit(). On SQLite it takes the write lock
// at once (BEGIN IMMEDIATE); on PostgreSQL it runs at the isolation asked for. Services that write
// use run_in_transaction, which also runs the work again when the engine gave up a race.
class transaction {
public:
    explicit transaction(connection& conn, isolation level = isolation::serializable);
    ~transaction();
    transaction(const transaction&) = delete;
    transaction& operator=(const transaction&) = delete;
    void commit();

private:
    connection& m_conn;
    bool m_done = false;
};

class pool_engine;

class lease {
public:
    lease(pool_engine& owner, std::unique_ptr<connection> conn, std::unique_lock<std::mutex> writing = {})
        : m_owner(&owner), m_conn(std::move(conn)), m_writing(std::move(writing))
    {
    }
    lease(lease&&) = default;
    ~lease();
    connection& operator*() { return *m_conn; }
    connection* operator->() { return m_conn.get(); }

private:
    pool_engine* m_owner;
    std::unique_ptr<connection> m_conn;
    // Held for as long as this lease is the writer (SQLite).
    std::unique_lock<std::mutex> m_writing;
};

// What each engine provides behind db::pool.
class pool_engine {
public:
    virtual ~pool_engine() = default;
    virtual lease acquire() = 0;
    virtual lease acquire_writer() = 0;
    virtual db::engine kind() const = 0;

protected:
    friend class lease;
    virtual void release(std::unique_ptr<connection> conn, std::unique_lock<std::mutex> writing) = 0;
};

// Connections to the database named by `location` (a SQLite file or a PostgreSQL URI).
//
// SQLite: a fixed set of connections for reading and one for writing. Every commit makes the other
// connections drop their page cache (SQLite cannot tell which pages another connection changed).
// Writes therefore all go through the one writer connection: it never sees a change it did not
// make, so the index pages each write touches stay cached between writes, and the write section
// stays short. A background thread copies the write-ahead log back into the file.
//
// PostgreSQL: up to `size` connections, any of which may write; concurrent writers are kept apart
// by the server's constraints and serialisable transactions.
class pool {
public:
    pool(std::string location, std::size_t size);
    ~pool();
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;
    lease acquire();
    // A connection to write on. On SQLite it is the one writer connection, once no one else holds
    // it, and the lease serialises writes in this process.
    lease acquire_writer();
    const std::string& path() const { return m_location; }
    db::engine kind() const { return m_engine->kind(); }

private:
    std::string m_location;
    std::unique_ptr<pool_engine> m_engine;
};

namespace detail {
// How many times run_in_transaction tries a unit of work that keeps losing races.
inline constexpr int max_attempts = 12;
// After this many lost races a unit of work runs with no other writer beside it, so a writer that
// keeps committing cannot starve another that touches the same rows.
inline constexpr int attempts_before_running_alone = 3;

// Holds a connection's turn alone for as long as it lives.
class turn_alone {
public:
    explicit turn_alone(connection& conn) : m_conn(conn) { m_conn.engine_connection().take_turn_alone(); }
    ~turn_alone() { m_conn.engine_connection().end_turn_alone(); }
    turn_alone(const turn_alone&) = delete;
    turn_alone& operator=(const turn_alone&) = delete;

private:
    connection& m_conn;
};
// Sleeps a random time that grows with the attempt number, so racing retries spread out.
void wait_before_retry(int attempt);
} // namespace detail

// Runs `work(lease&)` in a transaction on a writer connection and commits it; answers what `work`
// answers. When the engine gives the transaction up because it raced another (PostgreSQL's
// serialisation failures and deadlocks), the work runs again from the start on a fresh transaction,
// a bounded number of times, the later times with no other writer beside it. A unique violation at
// SERIALIZABLE runs it again once: if a concurrent insert caused it, the next run reads the
// committed row and decides as the rule says (a conflict, or the existing record); a genuine
// duplicate fails the same way twice and propagates. So `work` must change nothing outside the
// database that a second run would repeat. Any other exception rolls back and propagates.
template <typename Work>
auto run_in_transaction(pool& database, isolation level, Work&& work) -> std::invoke_result_t<Work&, lease&>
{
    using result = std::invoke_result_t<Work&, lease&>;
    bool duplicate_retried = false;
    for (int attempt = 1;; ++attempt) {
        try {
            auto conn = database.acquire_writer();
            std::optional<detail::turn_alone> alone;
            if (attempt > detail::attempts_before_running_alone)
                alone.emplace(*conn);
            transaction tx(*conn, level);
            if constexpr (std::is_void_v<result>) {
                work(conn);
                tx.commit();
                return;
            } else {
                result answer = work(conn);
                tx.commit();
                return answer;
            }
        } catch (const retryable_error&) {
            if (attempt >= detail::max_attempts)
                throw;
        } catch (const unique_violation&) {
            if (level != isolation::serializable || duplicate_retried || attempt >= detail::max_attempts)
                throw;
            duplicate_retried = true;
        }
        detail::wait_before_retry(attempt);
    }
}

} // namespace quillet::service::db
