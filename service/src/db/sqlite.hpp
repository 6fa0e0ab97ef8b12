#pragma once

#include "db/database.hpp"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The SQLite engine behind db::connection and db::pool. Only src/db includes this header.
namespace quillet::service::db::sqlite {

class sqlite_row final : public row {
public:
    explicit sqlite_row(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    bool is_null(int column) const override;
    std::string text(int column) const override;
    std::int64_t integer(int column) const override;
    double real(int column) const override;

private:
    sqlite3_stmt* m_stmt;
};

class sqlite_connection final : public connection_engine {
public:
    explicit sqlite_connection(const std::string& path);
    ~sqlite_connection() override;
    sqlite_connection(const sqlite_connection&) = delete;
    sqlite_connection& operator=(const sqlite_connection&) = delete;

    db::engine kind() const override { return db::engine::sqlite; }
    void execute_script(std::string_view sql) override;
    void query(std::string_view sql, const std::vector<value>& params, row_visitor visit) override;
    int execute(std::string_view sql, const std::vector<value>& params) override;
    void begin(isolation level) override;
    void commit() override;
    void rollback() noexcept override;

    sqlite3* handle() { return m_db; }
    // Write transactions on connections sharing a gate queue on it in this process instead of
    // polling SQLite's busy handler, which sleeps in steps of up to 100 ms under contention.
    void set_write_gate(std::mutex* gate) { m_write_gate = gate; }

private:
    sqlite3_stmt* prepare(std::string_view sql, const std::vector<value>& params);
    [[noreturn]] void fail(sqlite3_stmt* stmt, std::string_view sql);

    sqlite3* m_db = nullptr;
    std::mutex* m_write_gate = nullptr;
    // The gate, held from BEGIN to COMMIT or ROLLBACK.
    std::unique_lock<std::mutex> m_gate_held;
    // Prepared statements are cached per connection; a connection is used by one thread at a time.
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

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
    void watch(sqlite_connection& conn);

private:
    static int committed(void* self, sqlite3* db, const char* schema, int log_pages);
    void run();
    // One passive checkpoint; answers the log's length in frames and whether all of it is copied.
    std::pair<int, bool> copy_back();

    sqlite_connection m_conn;
    std::mutex& m_write_gate;
    // The log length at which the next pass is due; commits read it without taking the mutex.
    std::atomic<int> m_due_at;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stopping = false;
    std::thread m_thread;
};

class sqlite_pool final : public pool_engine {
public:
    sqlite_pool(const std::string& path, std::size_t size);
    ~sqlite_pool() override;

    lease acquire() override;
    // The writer connection, once no one else holds it. Run writes in a transaction on it; the
    // lease serialises them, so a transaction on it queues on nothing else.
    lease acquire_writer() override;
    db::engine kind() const override { return db::engine::sqlite; }

private:
    void release(std::unique_ptr<connection> conn, std::unique_lock<std::mutex> writing) override;

    std::unique_ptr<checkpointer> m_checkpointer;
    // Write transactions on read connections queue here too, so there is one writer at a time.
    std::mutex m_write_gate;
    std::unique_ptr<connection> m_writer;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<connection>> m_free;
};

} // namespace quillet::service::db::sqlite
