#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quillet::service::db {

struct database_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value bound to a statement parameter. Everything that reaches SQL goes through one of these.
using value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

inline value null_value() { return nullptr; }
template <typename T>
value optional_value(const std::optional<T>& v) {
  if (!v) return nullptr;
  if constexpr (std::is_same_v<T, bool>) return static_cast<std::int64_t>(*v ? 1 : 0);
  else if constexpr (std::is_integral_v<T>) return static_cast<std::int64_t>(*v);
  else return value(*v);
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

class connection {
public:
  explicit connection(const std::string& path);
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  void execute_script(std::string_view sql);
  // Runs a statement with bound parameters and returns each row to `visit`.
  template <typename Visit>
  void query(std::string_view sql, const std::vector<value>& params, Visit&& visit) {
    sqlite3_stmt* stmt = prepare(sql, params);
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(stmt, sql);
      visit(row(stmt));
    }
    sqlite3_reset(stmt);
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

class lease {
public:
  lease(pool& owner, std::unique_ptr<connection> conn) : m_owner(&owner), m_conn(std::move(conn)) {}
  lease(lease&&) = default;
  ~lease();
  connection& operator*() { return *m_conn; }
  connection* operator->() { return m_conn.get(); }

private:
  pool* m_owner;
  std::unique_ptr<connection> m_conn;
};

// A fixed set of connections to one database file (WAL, foreign keys, busy timeout).
class pool {
public:
  pool(std::string path, std::size_t size);
  lease acquire();
  const std::string& path() const { return m_path; }

private:
  friend class lease;
  void release(std::unique_ptr<connection> conn);

  std::string m_path;
  std::mutex m_write_gate;
  std::mutex m_mutex;
  std::condition_variable m_available;
  std::vector<std::unique_ptr<connection>> m_free;
};

}  // namespace quillet::service::db
