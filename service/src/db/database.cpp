#include "db/database.hpp"

namespace quillet::service::db {

bool row::is_null(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

std::string row::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

std::optional<std::string> row::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t row::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::optional<std::int64_t> row::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

double row::real(int column) const { return sqlite3_column_double(m_stmt, column); }

connection::connection(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
    std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    throw database_error("cannot open database " + path + ": " + message);
  }
  sqlite3_busy_timeout(m_db, 5000);
  sqlite3_extended_result_codes(m_db, 1);
  // WAL lets readers run beside one writer; NORMAL sync keeps every commit across a process crash.
  execute_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  // Reads go through the operating system's page cache instead of copying into SQLite's small
  // default cache; with hundreds of thousands of entries that keeps index lookups in memory.
  execute_script("PRAGMA mmap_size=268435456; PRAGMA cache_size=-16000;");
}

connection::~connection() {
  for (auto& [sql, stmt] : m_statements) sqlite3_finalize(stmt);
  sqlite3_close(m_db);
}

void connection::execute_script(std::string_view sql) {
  char* error = nullptr;
  if (sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw database_error(message);
  }
}

sqlite3_stmt* connection::prepare(std::string_view sql, const std::vector<value>& params) {
  std::string key(sql);
  auto found = m_statements.find(key);
  sqlite3_stmt* stmt = nullptr;
  if (found == m_statements.end()) {
    if (sqlite3_prepare_v2(m_db, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) != SQLITE_OK) {
      throw database_error(std::string("prepare failed: ") + sqlite3_errmsg(m_db));
    }
    m_statements.emplace(std::move(key), stmt);
  } else {
    stmt = found->second;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) sqlite3_bind_null(stmt, index);
          else if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(stmt, index, v);
          else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt, index, v);
          else sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        params[i]);
  }
  return stmt;
}

void connection::fail(sqlite3_stmt* stmt, std::string_view sql) {
  std::string message = sqlite3_errmsg(m_db);
  const int code = sqlite3_extended_errcode(m_db);
  sqlite3_reset(stmt);
  throw database_error("statement failed (" + std::to_string(code) + "): " + message + " in: " +
                       std::string(sql.substr(0, 80)));
}

int connection::execute(std::string_view sql, const std::vector<value>& params) {
  sqlite3_stmt* stmt = prepare(sql, params);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) fail(stmt, sql);
  sqlite3_reset(stmt);
  return sqlite3_changes(m_db);
}

transaction::transaction(connection& conn) : m_conn(conn) {
  if (auto* gate = conn.write_gate()) m_gate = std::unique_lock(*gate);
  m_conn.execute_script("BEGIN IMMEDIATE");
}

transaction::~transaction() {
  if (!m_done) {
    try {
      m_conn.execute_script("ROLLBACK");
    } catch (...) {
    }
  }
}

void transaction::commit() {
  m_conn.execute_script("COMMIT");
  m_done = true;
  if (m_gate.owns_lock()) m_gate.unlock();
}

lease::~lease() {
  if (m_owner && m_conn) m_owner->release(std::move(m_conn));
}

pool::pool(std::string path, std::size_t size) : m_path(std::move(path)) {
  for (std::size_t i = 0; i < size; ++i) {
    m_free.push_back(std::make_unique<connection>(m_path));
    m_free.back()->set_write_gate(&m_write_gate);
  }
}

lease pool::acquire() {
  std::unique_lock lock(m_mutex);
  m_available.wait(lock, [&] { return !m_free.empty(); });
  auto conn = std::move(m_free.back());
  m_free.pop_back();
  return lease(*this, std::move(conn));
}

void pool::release(std::unique_ptr<connection> conn) {
  {
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(conn));
  }
  m_available.notify_one();
}

}  // namespace quillet::service::db
