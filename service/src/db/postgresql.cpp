#include "db/postgresql.hpp"

#include "db/placeholders.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace quillet::service::db::postgresql {

namespace {

// Type identifiers of the server's built-in types, as fixed in its catalogue.
constexpr Oid bool_type = 16;
constexpr Oid int8_type = 20;
constexpr Oid float8_type = 701;

// Serialisation failure and deadlock: the transaction lost a race and may simply run again.
bool is_race(const char* sqlstate)
{
    return sqlstate && (std::strcmp(sqlstate, "40001") == 0 || std::strcmp(sqlstate, "40P01") == 0);
}

struct result_owner {
    PGresult* result;
    ~result_owner() { PQclear(result); }
};

class pg_row final : public row {
public:
    pg_row(const PGresult* result, int index) : m_result(result), m_index(index) {}
    bool is_null(int column) const override { return PQgetisnull(m_result, m_index, column) != 0; }
    std::string text(int column) const override
    {
        return std::string(PQgetvalue(m_result, m_index, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_index, column)));
    }
    std::int64_t integer(int column) const override
    {
        const char* data = PQgetvalue(m_result, m_index, column);
        if (PQftype(m_result, column) == bool_type)
            return data[0] == 't' ? 1 : 0;
        const char* end = data + PQgetlength(m_result, m_index, column);
        std::int64_t out = 0;
        const auto read = std::from_chars(data, end, out);
        // A numeric with a fraction (an average, say) reads as its whole part.
        if (read.ec != std::errc() || (read.ptr != end && *read.ptr != '.'))
            return 0;
        return out;
    }
    double real(int column) const override { return std::strtod(PQgetvalue(m_result, m_index, column), nullptr); }

private:
    const PGresult* m_result;
    int m_index;
};

void ignore_notice(void*, const char*)
{
}

} // namespace

pg_connection::pg_connection(const std::string& uri)
{
    m_conn = PQconnectdb(uri.c_str());
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        std::string message = m_conn ? PQerrorMessage(m_conn) : "out of memory";
        PQfinish(m_conn);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        throw database_error("cannot connect to PostgreSQL: " + message);
    }
    // Notices (a rollback with no transaction open, say) are not errors and are not logged.
    PQsetNoticeProcessor(m_conn, &ignore_notice, nullptr);
    execute_script("SET client_encoding = 'UTF8'");
}

pg_connection::~pg_connection()
{
    PQfinish(m_conn);
}

bool pg_connection::usable() const
{
    return PQstatus(m_conn) == CONNECTION_OK;
}

void pg_connection::fail(PGresult* result, std::string_view sql)
{
    const char* sqlstate = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    const std::string text = "statement failed (" + std::string(sqlstate ? sqlstate : "no state") + "): " + message +
                             " in: " + std::string(sql.substr(0, 80));
    const bool race = is_race(sqlstate);
    const bool duplicate = sqlstate && std::strcmp(sqlstate, "23505") == 0;
    PQclear(result);
    if (race)
        throw retryable_error(text);
    if (duplicate)
        throw unique_violation(text);
    throw database_error(text);
}

void pg_connection::execute_script(std::string_view sql)
{
    PGresult* result = PQexec(m_conn, std::string(sql).c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, sql);
    PQclear(result);
}

PGresult* pg_connection::run(std::string_view sql, const std::vector<value>& params)
{
    // A statement is prepared once per connection for each set of parameter types. Integers and
    // reals are sent as such; text and null leave the type to the server, which infers it from
    // where the parameter stands.
    std::vector<Oid> types(params.size(), 0);
    std::string key(sql);
    key += '\x1f';
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (std::holds_alternative<std::int64_t>(params[i]))
            types[i] = int8_type;
        else if (std::holds_alternative<double>(params[i]))
            types[i] = float8_type;
        key += types[i] == 0 ? 'u' : types[i] == int8_type ? 'i' : 'r';
    }
    auto found = m_statements.find(key);
    if (found == m_statements.end()) {
        int count = 0;
        const auto numbered = number_placeholders(sql, placeholder_style::dollar_numbered, &count);
        if (static_cast<std::size_t>(count) != params.size()) {
            throw database_error("statement takes " + std::to_string(count) + " parameters, given " +
                                 std::to_string(params.size()) + ": " + std::string(sql));
        }
        const auto name = "q" + std::to_string(m_statements.size() + 1);
        PGresult* prepared =
            PQprepare(m_conn, name.c_str(), numbered.c_str(), static_cast<int>(params.size()), types.data());
        if (PQresultStatus(prepared) != PGRES_COMMAND_OK)
            fail(prepared, sql);
        PQclear(prepared);
        found = m_statements.emplace(std::move(key), name).first;
    }
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) {
                    return;
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    texts[i] = std::to_string(v);
                } else if constexpr (std::is_same_v<T, double>) {
                    char buffer[32];
                    std::snprintf(buffer, sizeof buffer, "%.17g", v);
                    texts[i] = buffer;
                } else {
                    texts[i] = v;
                }
                values[i] = texts[i].c_str();
            },
            params[i]);
    }
    PGresult* result = PQexecPrepared(m_conn, found->second.c_str(), static_cast<int>(params.size()), values.data(),
                                      nullptr, nullptr, 0);
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(result, sql);
    return result;
}

void pg_connection::query(std::string_view sql, const std::vector<value>& params, row_visitor visit)
{
    const result_owner owner{run(sql, params)};
    const int rows = PQntuples(owner.result);
    for (int i = 0; i < rows; ++i)
        visit(pg_row(owner.result, i));
}

int pg_connection::execute(std::string_view sql, const std::vector<value>& params)
{
    const result_owner owner{run(sql, params)};
    const char* changed = PQcmdTuples(owner.result);
    return changed && *changed ? std::atoi(changed) : 0;
}

namespace {
// Every writing transaction holds this advisory lock shared until it ends; a unit of work that has
// lost too many races takes it exclusively, so it runs with no other writer beside it ("QTwriter").
const std::string writer_turn = "x'5154777269746572'::bigint";
} // namespace

void pg_connection::begin(isolation level)
{
    // One round trip: the shared turn is asked for by the transaction's first statement.
    static const std::string serializable =
        "BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT pg_advisory_xact_lock_shared(" + writer_turn + ")";
    static const std::string read_committed =
        "BEGIN ISOLATION LEVEL READ COMMITTED; SELECT pg_advisory_xact_lock_shared(" + writer_turn + ")";
    execute_script(level == isolation::serializable ? serializable : read_committed);
}

void pg_connection::take_turn_alone()
{
    // Session level and before BEGIN, so the transaction's snapshot is taken once the others are out.
    static const std::string statement = "SELECT pg_advisory_lock(" + writer_turn + ")";
    execute_script(statement);
}

void pg_connection::end_turn_alone() noexcept
{
    // A connection that broke has lost the lock with its session.
    static const std::string statement = "SELECT pg_advisory_unlock(" + writer_turn + ")";
    PQclear(PQexec(m_conn, statement.c_str()));
}

void pg_connection::commit()
{
    PGresult* result = PQexec(m_conn, "COMMIT");
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        fail(result, "COMMIT");
    // A transaction that failed earlier answers COMMIT by rolling back.
    const bool rolled_back = std::strcmp(PQcmdStatus(result), "ROLLBACK") == 0;
    PQclear(result);
    if (rolled_back)
        throw database_error("the transaction failed earlier and was rolled back");
}

void pg_connection::rollback() noexcept
{
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

pg_pool::pg_pool(std::string uri, std::size_t size) : m_uri(std::move(uri)), m_size(std::max<std::size_t>(size, 1))
{
    // One connection at once, so a wrong address or a refused sign-in stops the service at start.
    m_free.push_back(std::make_unique<connection>(std::make_unique<pg_connection>(m_uri)));
    m_open = 1;
}

pg_pool::~pg_pool() = default;

lease pg_pool::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [&] { return !m_free.empty() || m_open < m_size; });
    if (!m_free.empty()) {
        auto conn = std::move(m_free.back());
        m_free.pop_back();
        return lease(*this, std::move(conn));
    }
    ++m_open;
    lock.unlock();
    try {
        return lease(*this, std::make_unique<connection>(std::make_unique<pg_connection>(m_uri)));
    } catch (...) {
        lock.lock();
        --m_open;
        m_available.notify_one();
        throw;
    }
}

void pg_pool::release(std::unique_ptr<connection> conn, std::unique_lock<std::mutex>)
{
    const bool usable = static_cast<pg_connection&>(conn->engine_connection()).usable();
    {
        std::lock_guard lock(m_mutex);
        if (usable) {
            m_free.push_back(std::move(conn));
        } else {
            // A broken link is dropped; the next acquire opens a new one in its place.
            --m_open;
            conn.reset();
        }
    }
    m_available.notify_one();
}

} // namespace quillet::service::db::postgresql
