#pragma once

#include "db/database.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

// The PostgreSQL engine behind db::connection and db::pool, on libpq. Only src/db includes this
// header.
namespace quillet::service::db::postgresql {

class pg_connection final : public connection_engine {
public:
    // `uri` is a libpq connection URI (postgresql://user@host/database?…).
    explicit pg_connection(const std::string& uri);
    ~pg_connection() override;
    pg_connection(const pg_connection&) = delete;
    pg_connection& operator=(const pg_connection&) = delete;

    db::engine kind() const override { return db::engine::postgresql; }
    void execute_script(std::string_view sql) override;
    void query(std::string_view sql, const std::vector<value>& params, row_visitor visit) override;
    int execute(std::string_view sql, const std::vector<value>& params) override;
    void begin(isolation level) override;
    void commit() override;
    void rollback() noexcept override;
    void take_turn_alone() override;
    void end_turn_alone() noexcept override;

    // Whether the link to the server still works; a pool drops a connection that broke.
    bool usable() const;

private:
    // Runs a prepared form of `sql` with `params`; the caller owns the result.
    pg_result* run(std::string_view sql, const std::vector<value>& params);
    [[noreturn]] void fail(pg_result* result, std::string_view sql);

    pg_conn* m_conn = nullptr;
    // Statement names by SQL text and parameter types; a connection is used by one thread at a time.
    std::unordered_map<std::string, std::string> m_statements;
};

class pg_pool final : public pool_engine {
public:
    pg_pool(std::string uri, std::size_t size);
    ~pg_pool() override;

    lease acquire() override;
    // Any connection writes: the server keeps concurrent writers apart.
    lease acquire_writer() override { return acquire(); }
    db::engine kind() const override { return db::engine::postgresql; }

private:
    void release(std::unique_ptr<connection> conn, std::unique_lock<std::mutex> writing) override;

    std::string m_uri;
    std::size_t m_size;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<connection>> m_free;
    // Connections open, in use or free; more are opened on demand up to m_size.
    std::size_t m_open = 0;
};

} // namespace quillet::service::db::postgresql
