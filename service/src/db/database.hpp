#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quillet::service::db {

struct database_error : std::runtime_error {
    using std::runtime_error::runtime_error;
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

class statement;

class row {
public:
    explicit row(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    bool is_null(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optional_integer(int column) const;
    double real(int column) const;

private:
    sqlite3_stmt* m_stmt;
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

class connection {
public:
    explicit connection(const std::string& path);
    ~connection();
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    void execute_script(std::string_view sql);
    // Runs a statement with bound parameters and returns each row to `visit`.
    template <typename Visit>
    void query(std::string_view sql, const std::vector<value>& params, Visit&& visit)
    {
        sqlite3_stmt* stmt = prepare(sql, params);
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                fail(stmt, sql);
            visit(row(stmt));
        }
        sqlite3_reset(stmt);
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
    int execute(std::string_view sql, const std::vector<value>& params = {});

    sqlite3* handle() { return m_db; }
    // Write transactions on connections sharing a gate queue on it in this process instead of
    // polling SQLite's busy handler, which sleeps in steps of up to 100 ms under contention.
    void set_write_gate(std::mutex* gate) { m_write_gate = gate; }
    std::mutex* write_gate() const { return m_write_gate; }

private:
    sqlite3_stmt* prepare(std::string_view sql, const std::vector<value>& params);
    [[noreturn]] void fail(sqlite3_stmt* stmt, std::string_view sql);

    sqlite3* m_db = nullptr;
    std::mutex* m_write_gate = nullptr;
    // Prepared statements are cached per connection; a connection is used by one thread at a time.
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

// BEGIN IMMEDIATE … COMMIT, rolled back if the scope ends without commit().
class transaction {
public:
    explicit transaction(connection& conn);
    ~transaction();
    void commit();

private:
    std::unique_lock<std::mutex> m_gate;
    connection& m_conn;
    bool m_done = false;
};

class pool;

// Copies the write-ahead log back into the database file on a thread of its own. SQLite would
// otherwise do it inside the commit that crosses the log's size limit, copying a thousand pages
// while every other write queues behind that commit. A passive checkpoint runs beside writers and
// readers and syncs exactly as the commit would have, so nothing changes for durability.
//
// The log only starts over when a write begins with every frame copied, which never happens while
// writes keep arriving during a copy. So once the log has grown past a limit, the copy of the
// last few frames is made holding the write gate, and the next write starts the log over.
class checkpointer {
public:
    checkpointer(const std::string& path, std::mutex& write_gate);
    ~checkpointer();
    checkpointer(const checkpointer&) = delete;
    checkpointer& operator=(const checkpointer&) = delete;

    // Replaces the connection's own checkpoint after large commits with a wake-up of this thread.
    void watch(connection& conn);

private:
    static int committed(void* self, sqlite3* db, const char* schema, int log_pages);
    void run();
    // One passive checkpoint; answers the log's length in frames and whether all of it is copied.
    std::pair<int, bool> copy_back();

    connection m_conn;
    std::mutex& m_write_gate;
    // The log length at which the next pass is due; commits read it without taking the mutex.
    std::atomic<int> m_due_at;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stopping = false;
    std::thread m_thread;
};

class lease {
public:
    lease(pool& owner, std::unique_ptr<connection> conn, std::unique_lock<std::mutex> writing = {})
        : m_owner(&owner), m_conn(std::move(conn)), m_writing(std::move(writing))
    {
    }
    lease(lease&&) = default;
    ~lease();
    connection& operator*() { return *m_conn; }
    connection* operator->() { return m_conn.get(); }

private:
    pool* m_owner;
    std::unique_ptr<connection> m_conn;
    // Held for as long as this lease is the writer.
    std::unique_lock<std::mutex> m_writing;
};

// Connections to one database file (WAL, foreign keys, busy timeout): a fixed set for reading and
// one for writing.
//
// Every commit makes the other connections drop their page cache (SQLite cannot tell which pages
// another connection changed). Writes therefore all go through the one writer connection: it never
// sees a change it did not make, so the index pages each write touches stay cached between writes,
// and the write section stays short.
class pool {
public:
    pool(std::string path, std::size_t size);
    ~pool();
    pool(const pool&) = delete;
    pool& operator=(const pool&) = delete;
    lease acquire();
    // The writer connection, once no one else holds it. Run writes in a transaction on it; the
    // lease serialises them, so a transaction on it queues on nothing else.
    lease acquire_writer();
    const std::string& path() const { return m_path; }

private:
    friend class lease;
    void release(std::unique_ptr<connection> conn, std::unique_lock<std::mutex> writing);

    std::string m_path;
    std::unique_ptr<checkpointer> m_checkpointer;
    // Write transactions on read connections queue here too, so there is one writer at a time.
    std::mutex m_write_gate;
    std::unique_ptr<connection> m_writer;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<connection>> m_free;
};

} // namespace quillet::service::db
