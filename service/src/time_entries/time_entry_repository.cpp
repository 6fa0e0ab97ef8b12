/*
 * Reads and writes time entries, recent combinations, zone names and recorded timer stops through
 * one db::connection, binding every value as a placeholder. Every entry read shares select_columns
 * and read, which must agree column for column. Inserts write all stored columns, while update
 * writes only the fields that change over an entry's life. Timer stops sent with a retry key are
 * kept in their own table with the answer they produced, so a retry can be answered from
 * find_stop.
 */
#include "time_entries/time_entry_repository.hpp"

namespace quillet::service::time_entries {

namespace {
// The terms come first, in the order of entry_terms, then the entry's own columns.
constexpr const char* select_columns =
    "SELECT e.project_id, e.task_id, e.phase_id, e.work_item_id, w.name, e.billable, e.productive, e.paid, "
    "e.billable_rate_minor, e.cost_rate_minor, e.currency, e.id, e.org_id, e.user_id, e.spent_date, "
    "e.hours_seconds, e.rounded_seconds, e.is_running, e.timer_started_at, e.started_time, e.ended_time, e.notes, "
    "e.invoice_id, e.idempotency_key, e.idempotency_request, e.created_at, e.updated_at "
    "FROM time_entries e LEFT JOIN work_items w ON w.id = e.work_item_id ";

time_entry_record read(const db::row& r)
{
    // db::columns hands out columns in cursor order, so each call here must match its place in
    // select_columns. A new column must be added at the same position in both.
    db::columns c(r);
    time_entry_record e;
    e.project_id = c.text();
    e.task_id = c.text();
    e.phase_id = c.optional_text();
    e.work_item_id = c.optional_text();
    e.work_item_name = c.optional_text();
    e.billable = c.flag();
    e.productive = c.flag();
    e.paid = c.flag();
    e.billable_rate_minor = c.optional_integer();
    e.cost_rate_minor = c.optional_integer();
    e.currency = c.optional_text();
    e.id = c.text();
    e.org_id = c.text();
    e.user_id = c.text();
    e.spent_date = c.text();
    e.hours_seconds = c.integer();
    e.rounded_seconds = c.integer();
    e.is_running = c.flag();
    e.timer_started_at = c.optional_text();
    e.started_time = c.optional_text();
    e.ended_time = c.optional_text();
    e.notes = c.optional_text();
    e.invoice_id = c.optional_text();
    e.idempotency_key = c.optional_text();
    e.idempotency_request = c.optional_text();
    e.created_at = c.text();
    e.updated_at = c.text();
    return e;
}

// Booleans are stored as 1 or 0. This matches the `is_running = 1` test in running and the
// `integer(6) != 0` read in recent.
db::value flag(bool b)
{
    return std::int64_t{b ? 1 : 0};
}
} // namespace

std::vector<time_entry_record> time_entry_repository::list(const entry_filter& filter)
{
    // Only fixed fragments are joined, so each filter combination is one cached statement.
    std::string sql = std::string(select_columns) + "WHERE e.org_id = ?";
    std::vector<db::value> params = {filter.org_id};
    if (filter.user_id) {
        sql += " AND e.user_id = ?";
        params.emplace_back(*filter.user_id);
    }
    if (filter.project_id) {
        sql += " AND e.project_id = ?";
        params.emplace_back(*filter.project_id);
    }
    if (filter.from) {
        sql += " AND e.spent_date >= ?";
        params.emplace_back(*filter.from);
    }
    if (filter.to) {
        sql += " AND e.spent_date <= ?";
        params.emplace_back(*filter.to);
    }
    // Within a date, entries with a start time come first, because `started_time IS NULL` sorts
    // false before true. They are ordered by that time, then creation time, with id as the final
    // tie-break.
    sql += " ORDER BY e.spent_date, e.started_time IS NULL, e.started_time, e.created_at, e.id";
    std::vector<time_entry_record> out;
    m_conn.query(sql, params, [&](const db::row& r) { out.push_back(read(r)); });
    return out;
}

std::optional<time_entry_record> time_entry_repository::find(const std::string& org_id, const std::string& id)
{
    // The statement string is built once. Both id and organisation must match, so an id from
    // another organisation finds nothing.
    static const std::string sql = std::string(select_columns) + "WHERE e.id = ? AND e.org_id = ?";
    return m_conn.query_one(sql, {id, org_id}, read);
}

std::optional<time_entry_record> time_entry_repository::find_by_key(const std::string& user_id,
                                                                    const std::string& idempotency_key)
{
    // Retry keys are looked up per user, not per organisation.
    static const std::string sql = std::string(select_columns) + "WHERE e.user_id = ? AND e.idempotency_key = ?";
    return m_conn.query_one(sql, {user_id, idempotency_key}, read);
}

std::optional<time_entry_record> time_entry_repository::running(const std::string& user_id)
{
    static const std::string sql = std::string(select_columns) + "WHERE e.user_id = ? AND e.is_running = 1";
    return m_conn.query_one(sql, {user_id}, read);
}

bool time_entry_repository::has_entries(const std::string& user_id)
{
    // LIMIT 1 stops at the first row, and the callback only flips the flag; with no row the answer
    // stays false.
    bool any = false;
    m_conn.query("SELECT 1 FROM time_entries WHERE user_id = ? LIMIT 1", {user_id},
                 [&](const db::row&) { any = true; });
    return any;
}

void time_entry_repository::insert(const time_entry_record& e)
{
    // There are 26 placeholders, with values listed in column order. work_item_name is not a
    // column here, so it is read through the join but never written.
    m_conn.execute(
        "INSERT INTO time_entries (id, org_id, user_id, project_id, task_id, phase_id, work_item_id, spent_date, "
        "hours_seconds, rounded_seconds, is_running, timer_started_at, started_time, ended_time, notes, billable, "
        "productive, paid, billable_rate_minor, cost_rate_minor, currency, invoice_id, idempotency_key, "
        "idempotency_request, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {e.id,
         e.org_id,
         e.user_id,
         e.project_id,
         e.task_id,
         db::optional_value(e.phase_id),
         db::optional_value(e.work_item_id),
         e.spent_date,
         e.hours_seconds,
         e.rounded_seconds,
         flag(e.is_running),
         db::optional_value(e.timer_started_at),
         db::optional_value(e.started_time),
         db::optional_value(e.ended_time),
         db::optional_value(e.notes),
         flag(e.billable),
         flag(e.productive),
         flag(e.paid),
         db::optional_value(e.billable_rate_minor),
         db::optional_value(e.cost_rate_minor),
         db::optional_value(e.currency),
         db::optional_value(e.invoice_id),
         db::optional_value(e.idempotency_key),
         db::optional_value(e.idempotency_request),
         e.created_at,
         e.updated_at});
}

void time_entry_repository::update(const time_entry_record& e)
{
    // Only date, durations, running state, timer start, notes and updated_at change. Project,
    // task, rates, started and ended times and retry data keep their inserted values. Both id and
    // org_id must match.
    m_conn.execute("UPDATE time_entries SET spent_date = ?, hours_seconds = ?, rounded_seconds = ?, is_running = ?, "
                   "timer_started_at = ?, notes = ?, updated_at = ? WHERE id = ? AND org_id = ?",
                   {e.spent_date, e.hours_seconds, e.rounded_seconds, flag(e.is_running),
                    db::optional_value(e.timer_started_at), db::optional_value(e.notes), e.updated_at, e.id, e.org_id});
}

void time_entry_repository::remove(const std::string& id)
{
    // This matches by id alone, unlike find and update, which also require org_id.
    m_conn.execute("DELETE FROM time_entries WHERE id = ?", {id});
}

std::vector<recent_combination> time_entry_repository::recent(const std::string& org_id, const std::string& user_id,
                                                              int limit)
{
    // The latest entry of each combination decides its order and its billable flag.
    std::vector<recent_combination> out;
    // The inner query takes at most the user's 500 newest entries in the organisation. ROW_NUMBER
    // ranks each project, phase and task combination newest first, with a null phase mapped to ''
    // so phaseless entries group together. Rows with n = 1 give each combination's latest entry.
    // Archived projects, tasks or phases drop out, while the LEFT JOIN keeps combinations with no
    // phase. For example, a combination used only before the newest 500 entries does not appear.
    m_conn.query(
        "WITH latest AS (SELECT project_id, phase_id, task_id, billable, "
        "ROW_NUMBER() OVER (PARTITION BY project_id, COALESCE(phase_id, ''), task_id "
        "ORDER BY created_at DESC, id DESC) AS n, created_at "
        "FROM (SELECT * FROM time_entries WHERE user_id = ? AND org_id = ? ORDER BY created_at DESC LIMIT 500) AS "
        "mine) "
        "SELECT l.project_id, p.name, l.phase_id, ph.name, l.task_id, t.name, l.billable FROM latest l "
        "JOIN projects p ON p.id = l.project_id JOIN tasks t ON t.id = l.task_id "
        "LEFT JOIN phases ph ON ph.id = l.phase_id "
        "WHERE l.n = 1 AND p.archived_at IS NULL AND t.archived_at IS NULL AND (ph.id IS NULL OR ph.archived_at IS "
        "NULL) "
        "ORDER BY l.created_at DESC LIMIT ?",
        {user_id, org_id, std::int64_t{limit}}, [&](const db::row& r) {
            // Columns 0 to 6 fill recent_combination in field order, and billable is any non-zero
            // integer.
            out.push_back({r.text(0), r.text(1), r.optional_text(2), r.optional_text(3), r.text(4), r.text(5),
                           r.integer(6) != 0});
        });
    return out;
}

std::string time_entry_repository::time_zone_of(const std::string& org_id, const std::string& user_id)
{
    // People who signed themselves up carry the default "UTC"; their organisation's zone is the
    // better guess of where their days end.
    std::string zone = "UTC";
    // The user's zone applies unless it is null, empty or 'UTC', in which case the organisation's
    // zone is used. If no row matches, the callback never runs and "UTC" is returned. Whatever
    // comes back is only a name; time_zone::named decides how it reads.
    m_conn.query("SELECT CASE WHEN u.timezone IS NULL OR u.timezone IN ('', 'UTC') THEN o.timezone ELSE u.timezone END "
                 "FROM users u JOIN organisations o ON o.id = ? WHERE u.id = ?",
                 {org_id, user_id}, [&](const db::row& r) { zone = r.text(0); });
    return zone;
}

std::optional<stop_record> time_entry_repository::find_stop(const std::string& user_id,
                                                            const std::string& idempotency_key)
{
    // This returns the fingerprint the key was first used with and the response stored for it, for
    // the same user only.
    return m_conn.query_one(
        "SELECT idempotency_request, response FROM timer_stops WHERE user_id = ? AND idempotency_key = ?",
        {user_id, idempotency_key}, [](const db::row& r) {
            return stop_record{r.text(0), r.text(1)};
        });
}

void time_entry_repository::insert_stop(const std::string& org_id, const std::string& user_id,
                                        const std::string& idempotency_key, const stop_record& stop,
                                        const std::string& now)
{
    // The stored response is written as given, with `now` as its creation time; the caller
    // supplies both the fingerprint and the serialised answer.
    m_conn.execute("INSERT INTO timer_stops (org_id, user_id, idempotency_key, idempotency_request, response, "
                   "created_at) VALUES (?, ?, ?, ?, ?, ?)",
                   {org_id, user_id, idempotency_key, stop.request, stop.response, now});
}

} // namespace quillet::service::time_entries
