/*
 * Reads and writes the timesheet_approvals table for one organisation at a time through a borrowed
 * connection. It also answers two checks that submission and review rely on: whether a date lies
 * in an approved week, and whether a timer runs in a date range. Each method issues a single bound
 * statement, and every read maps the same column list through read. Callers that need several
 * checks to agree must run them inside their own transaction.
 */
#include "approvals/approval_repository.hpp"

#include "common/dates.hpp"

namespace quillet::service::approvals {

namespace {
// The column order here must match the positions that read uses, so adding a column means changing
// both.
constexpr const char* select_columns =
    "SELECT id, user_id, week_start, status, note, submitted_at, reviewed_at, reviewed_by FROM timesheet_approvals ";

approval_record read(const db::row& r)
{
    // Positions 4, 6 and 7 are the nullable columns and fill the optional note, reviewed_at and
    // reviewed_by.
    return {r.text(0),          r.text(1), r.text(2),          r.text(3),
            r.optional_text(4), r.text(5), r.optional_text(6), r.optional_text(7)};
}
} // namespace

std::vector<approval_record> approval_repository::list(const approval_filter& filter)
{
    // Only fixed fragments are joined; every value is bound.
    std::string sql = std::string(select_columns) + "WHERE org_id = ?";
    std::vector<db::value> params = {filter.org_id};
    if (filter.user_id) {
        sql += " AND user_id = ?";
        params.emplace_back(*filter.user_id);
    }
    if (filter.status) {
        sql += " AND status = ?";
        params.emplace_back(*filter.status);
    }
    if (filter.from) {
        sql += " AND week_start >= ?";
        params.emplace_back(*filter.from);
    }
    if (filter.to) {
        sql += " AND week_start <= ?";
        params.emplace_back(*filter.to);
    }
    // Newest week comes first. Within a week, earlier submissions come first, and id breaks ties
    // so the order is stable between calls.
    sql += " ORDER BY week_start DESC, submitted_at, id";
    std::vector<approval_record> out;
    m_conn.query(sql, params, [&](const db::row& r) { out.push_back(read(r)); });
    return out;
}

std::int64_t approval_repository::queue_version(const std::string& org_id)
{
    return m_conn
        .query_one("SELECT version FROM approval_queue_versions WHERE org_id = ?", {org_id},
                   [](const db::row& r) { return r.integer(0); })
        .value_or(0);
}

std::optional<approval_record> approval_repository::find(const std::string& org_id, const std::string& id)
{
    std::optional<approval_record> out;
    // The organisation is part of the match, so an id belonging to another organisation reads as
    // not found.
    m_conn.query(std::string(select_columns) + "WHERE org_id = ? AND id = ?", {org_id, id},
                 [&](const db::row& r) { out = read(r); });
    return out;
}

std::optional<approval_record> approval_repository::find_week(const std::string& org_id, const std::string& user_id,
                                                              const std::string& week_start)
{
    std::optional<approval_record> out;
    m_conn.query(std::string(select_columns) + "WHERE org_id = ? AND user_id = ? AND week_start = ?",
                 {org_id, user_id, week_start}, [&](const db::row& r) { out = read(r); });
    return out;
}

bool approval_repository::date_approved(const std::string& org_id, const std::string& user_id, const std::string& date)
{
    // The stored first and last day decide, never the organisation's current week start day.
    bool approved = false;
    // The same date is bound to both bounds, so a row matches when week_start <= date <= week_end.
    // Text comparison orders correctly because the dates are YYYY-MM-DD.
    m_conn.query("SELECT 1 FROM timesheet_approvals WHERE org_id = ? AND user_id = ? AND status = 'approved' "
                 "AND week_start <= ? AND week_end >= ? LIMIT 1",
                 {org_id, user_id, date, date}, [&](const db::row&) { approved = true; });
    return approved;
}

bool approval_repository::timer_running(const std::string& org_id, const std::string& user_id, const std::string& first,
                                        const std::string& last)
{
    bool running = false;
    // is_running is compared with the integer 1. The date range is inclusive at both ends, so a
    // week's first and last days both count.
    m_conn.query("SELECT 1 FROM time_entries WHERE org_id = ? AND user_id = ? AND is_running = ? "
                 "AND spent_date >= ? AND spent_date <= ? LIMIT 1",
                 {org_id, user_id, std::int64_t{1}, first, last}, [&](const db::row&) { running = true; });
    return running;
}

void approval_repository::insert(const std::string& org_id, const approval_record& a)
{
    // The last day is computed here, not by the engine's date functions; a first day that does not
    // parse leaves it to the table's trigger.
    const auto first_day = parse_date(a.week_start);
    // For a first day d the stored last day is d + 6, so a week starting on the 1st ends on the
    // 7th.
    const db::value week_end = first_day ? db::value(format_date(*first_day + 6)) : db::null_value();
    m_conn.execute(
        "INSERT INTO timesheet_approvals (id, org_id, user_id, week_start, week_end, status, note, submitted_at, "
        "reviewed_at, reviewed_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {a.id, org_id, a.user_id, a.week_start, week_end, a.status, db::optional_value(a.note), a.submitted_at,
         db::optional_value(a.reviewed_at), db::optional_value(a.reviewed_by)});
}

void approval_repository::update(const approval_record& a)
{
    // Only the review fields change. Organisation, user, week_start and week_end stay as inserted,
    // and the row is matched by id alone.
    m_conn.execute("UPDATE timesheet_approvals SET status = ?, note = ?, submitted_at = ?, reviewed_at = ?, "
                   "reviewed_by = ? WHERE id = ?",
                   {a.status, db::optional_value(a.note), a.submitted_at, db::optional_value(a.reviewed_at),
                    db::optional_value(a.reviewed_by), a.id});
}

} // namespace quillet::service::approvals
