#include "db/sqlite.hpp"

#include "db/placeholders.hpp"

namespace quillet::service::db::sqlite {

bool sqlite_row::is_null(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string sqlite_row::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

std::int64_t sqlite_row::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double sqlite_row::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

sqlite_connection::sqlite_connection(const std::string& path)
{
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
    // No memory mapping: every commit makes the other connections drop their cached pages, and with
    // a mapping they would also unmap the whole file and fault each page in again, which cost more
    // than the copies it saves. A 16 MB page cache keeps index lookups in memory between commits.
    execute_script("PRAGMA mmap_size=0; PRAGMA cache_size=-16000;");
}

sqlite_connection::~sqlite_connection()
{
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

void sqlite_connection::execute_script(std::string_view sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw database_error(message);
    }
}

sqlite3_stmt* sqlite_connection::prepare(std::string_view sql, const std::vector<value>& params)
{
    std::string key(sql);
    auto found = m_statements.find(key);
    sqlite3_stmt* stmt = nullptr;
    if (found == m_statements.end()) {
        const auto numbered = number_placeholders(key, placeholder_style::question_numbered);
        if (sqlite3_prepare_v2(m_db, numbered.c_str(), static_cast<int>(numbered.size()), &stmt, nullptr) !=
            SQLITE_OK) {
            throw database_error(std::string("prepare failed: ") + sqlite3_errmsg(m_db));
        }
        m_statements.emplace(std::move(key), stmt);
    } else {
        stmt = found->second;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) != params.size()) {
        throw database_error("statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                             " parameters, given " + std::to_string(params.size()) + ": " + std::string(sql));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    sqlite3_bind_null(stmt, index);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    sqlite3_bind_int64(stmt, index, v);
                else if constexpr (std::is_same_v<T, double>)
                    sqlite3_bind_double(stmt, index, v);
                else
                    sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            },
            params[i]);
    }
    return stmt;
}

void sqlite_connection::fail(sqlite3_stmt* stmt, std::string_view sql)
{
    std::string message = sqlite3_errmsg(m_db);
    const int code = sqlite3_extended_errcode(m_db);
    sqlite3_reset(stmt);
    throw database_error("statement failed (" + std::to_string(code) + "): " + message +
                         " in: " + std::string(sql.substr(0, 80)));
}

void sqlite_connection::query(std::string_view sql, const std::vector<value>& params, row_visitor visit)
{
    sqlite3_stmt* stmt = prepare(sql, params);
    const sqlite_row current(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(stmt, sql);
        visit(current);
    }
    sqlite3_reset(stmt);
}

int sqlite_connection::execute(std::string_view sql, const std::vector<value>& params)
{
    sqlite3_stmt* stmt = prepare(sql, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(stmt, sql);
    sqlite3_reset(stmt);
    return sqlite3_changes(m_db);
}

void sqlite_connection::begin(isolation)
{
    // One writer at a time is serialisable whatever level is asked for.
    if (m_write_gate)
        m_gate_held = std::unique_lock(*m_write_gate);
    try {
        execute_script("BEGIN IMMEDIATE");
    } catch (...) {
        if (m_gate_held.owns_lock())
            m_gate_held.unlock();
        throw;
    }
}

void sqlite_connection::commit()
{
    execute_script("COMMIT");
    if (m_gate_held.owns_lock())
        m_gate_held.unlock();
}

void sqlite_connection::rollback() noexcept
{
    try {
        execute_script("ROLLBACK");
    } catch (...) {
    }
    if (m_gate_held.owns_lock())
        m_gate_held.unlock();
}

namespace {
// The log length (in pages) past which SQLite checkpoints by default: a pass is due every this many.
constexpr int checkpoint_pages = 1000;
// The log length past which the last frames are copied under the write gate so the log starts over.
constexpr int restart_pages = 8 * checkpoint_pages;
} // namespace

checkpointer::checkpointer(const std::string& path, std::mutex& write_gate)
    : m_conn(path), m_write_gate(write_gate), m_due_at(checkpoint_pages), m_thread([this] { run(); })
{
}

checkpointer::~checkpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void checkpointer::watch(sqlite_connection& conn)
{
    sqlite3_wal_hook(conn.handle(), &checkpointer::committed, this);
}

int checkpointer::committed(void* self, sqlite3*, const char*, int log_pages)
{
    auto* owner = static_cast<checkpointer*>(self);
    if (log_pages >= owner->m_due_at.load(std::memory_order_relaxed)) {
        {
            std::lock_guard lock(owner->m_mutex);
            owner->m_due = true;
        }
        owner->m_wake.notify_one();
    }
    return SQLITE_OK;
}

std::pair<int, bool> checkpointer::copy_back()
{
    int log = 0;
    int copied = 0;
    // A pass that cannot copy everything (a reader still needs old pages) leaves the rest for the next.
    if (sqlite3_wal_checkpoint_v2(m_conn.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) != SQLITE_OK) {
        return {log, false};
    }
    return {log, copied >= log};
}

void checkpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_due || m_stopping; });
        if (m_stopping)
            return;
        m_due = false;
        lock.unlock();
        auto [log, all_copied] = copy_back();
        if (!all_copied && log >= restart_pages) {
            // Writes came in during the copy: copy the rest with writes held off, so the next one
            // finds the log fully copied and starts it over.
            std::lock_guard writes_held(m_write_gate);
            std::tie(log, all_copied) = copy_back();
        }
        // A log that will start over is due again at the usual length; one that keeps growing, when
        // it has grown by that much again.
        m_due_at.store(all_copied ? checkpoint_pages : log + checkpoint_pages, std::memory_order_relaxed);
        lock.lock();
    }
}

sqlite_pool::sqlite_pool(const std::string& path, std::size_t size)
{
    // The writer's transactions need no gate of their own: its lease holds the gate.
    auto writer = std::make_unique<sqlite_connection>(path);
    m_checkpointer = std::make_unique<checkpointer>(path, m_write_gate);
    m_checkpointer->watch(*writer);
    m_writer = std::make_unique<connection>(std::move(writer));
    for (std::size_t i = 0; i < size; ++i) {
        auto reader = std::make_unique<sqlite_connection>(path);
        reader->set_write_gate(&m_write_gate);
        m_checkpointer->watch(*reader);
        m_free.push_back(std::make_unique<connection>(std::move(reader)));
    }
}

sqlite_pool::~sqlite_pool()
{
    // Stopped before the connections close: the last one to close checkpoints what is left.
    m_checkpointer.reset();
}

lease sqlite_pool::acquire_writer()
{
    std::unique_lock writing(m_write_gate);
    return lease(*this, std::move(m_writer), std::move(writing));
}

lease sqlite_pool::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [&] { return !m_free.empty(); });
    auto conn = std::move(m_free.back());
    m_free.pop_back();
    return lease(*this, std::move(conn));
}

void sqlite_pool::release(std::unique_ptr<connection> conn, std::unique_lock<std::mutex> writing)
{
    if (writing.owns_lock()) {
        m_writer = std::move(conn);
        return; // `writing` unlocks the gate as it goes
    }
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(conn));
    }
    m_available.notify_one();
}

} // namespace quillet::service::db::sqlite
