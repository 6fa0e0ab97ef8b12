/*
 * Handles SQL access to memberships joined with users, and to the versions of each person's daily
 * targets. The shared column strings must list columns in exactly the order the readers consume
 * them, because db::columns hands out values one after another. Inserts bind parameters in the
 * same order as target_columns.
 */
#include "members/member_repository.hpp"

namespace quillet::service::members {

namespace {
// The string ends in a space so a WHERE clause can be appended directly. Its column order is the
// order read_member reads.
const std::string member_columns =
    "SELECT u.id, u.name, u.email, m.role, m.status, m.default_billable_rate_minor, m.cost_rate_minor, "
    "u.is_contractor, u.weekly_capacity_seconds FROM memberships m JOIN users u ON u.id = m.user_id ";

member_record read_member(const db::row& r)
{
    // Each call on c takes the next column, so the reads below must follow the SELECT list one for
    // one.
    db::columns c(r);
    member_record m;
    m.id = c.text();
    m.name = c.text();
    m.email = c.text();
    m.role = c.text();
    m.status = c.text();
    // Both rate columns may be NULL, which reads as an empty optional.
    m.default_billable_rate_minor = c.optional_integer();
    m.cost_rate_minor = c.optional_integer();
    m.is_contractor = c.flag();
    m.weekly_capacity_seconds = c.integer();
    return m;
}

// The fourteen target columns, Monday first, total before billable.
const std::string target_columns =
    "mon_total_seconds, mon_billable_seconds, tue_total_seconds, tue_billable_seconds, wed_total_seconds, "
    "wed_billable_seconds, thu_total_seconds, thu_billable_seconds, fri_total_seconds, fri_billable_seconds, "
    "sat_total_seconds, sat_billable_seconds, sun_total_seconds, sun_billable_seconds";
} // namespace

std::optional<member_record> member_repository::find(const std::string& org_id, const std::string& user_id)
{
    std::optional<member_record> out;
    // If no row matches, out stays empty. If several rows match, the last one read wins.
    m_conn.query(member_columns + "WHERE m.org_id = ? AND m.user_id = ?", {org_id, user_id},
                 [&](const db::row& r) { out = read_member(r); });
    return out;
}

std::vector<daily_target_record> member_repository::daily_targets(const std::string& org_id, const std::string& user_id)
{
    std::vector<daily_target_record> out;
    // Ordering by effective_from gives the oldest version first, which member_service relies on
    // when it checks the front row.
    m_conn.query("SELECT id, effective_from, " + target_columns +
                     " FROM member_daily_targets WHERE org_id = ? AND user_id = ? ORDER BY effective_from",
                 {org_id, user_id}, [&](const db::row& r) {
                     db::columns c(r);
                     daily_target_record t;
                     t.id = c.text();
                     t.effective_from = c.text();
                     // Total and billable alternate for each day, matching target_columns: mon
                     // total, mon billable, tue total, and so on.
                     for (std::size_t day = 0; day < 7; ++day) {
                         t.total_seconds[day] = c.integer();
                         t.billable_seconds[day] = c.integer();
                     }
                     out.push_back(std::move(t));
                 });
    return out;
}

void member_repository::insert_daily_target(const std::string& org_id, const std::string& user_id,
                                            const daily_target_record& row, bool is_manual, const std::string& now)
{
    // The parameters are 4 leading values, 14 target values, is_manual and created_at, 20 in all.
    // They match the 20 placeholders and the column list in order.
    std::vector<db::value> params = {row.id, org_id, user_id, row.effective_from};
    for (std::size_t day = 0; day < 7; ++day) {
        params.emplace_back(row.total_seconds[day]);
        params.emplace_back(row.billable_seconds[day]);
    }
    // The flag is stored as the integer 1 or 0.
    params.emplace_back(std::int64_t{is_manual ? 1 : 0});
    params.emplace_back(now);
    m_conn.execute("INSERT INTO member_daily_targets (id, org_id, user_id, effective_from, " + target_columns +
                       ", is_manual, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   params);
}

std::vector<member_record> member_repository::list(const std::string& org_id, member_status status)
{
    // These strings are built once, on the first call. Both variants share the same filter prefix
    // and the same ordering.
    static const std::string base = member_columns + "WHERE m.org_id = ? ";
    // Names sort without regard to case, and the id breaks ties between equal names so the order
    // stays stable.
    static const std::string order = "ORDER BY LOWER(u.name), u.id";
    static const std::string all = base + order;
    static const std::string by_status = base + "AND m.status = ? " + order;
    std::vector<db::value> params = {org_id};
    // "all" binds only the organisation. Any other status also binds its text for the extra
    // `m.status = ?` placeholder.
    if (status != member_status::all)
        params.emplace_back(std::string(status == member_status::active ? "active" : "inactive"));
    std::vector<member_record> out;
    m_conn.query(status == member_status::all ? all : by_status, params,
                 [&](const db::row& r) { out.push_back(read_member(r)); });
    return out;
}

} // namespace quillet::service::members
