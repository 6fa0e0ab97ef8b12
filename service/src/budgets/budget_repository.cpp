/*
 * Reads the figures behind budget status: recorded time on a project grouped by activity, phase,
 * billable flag, currency and rate; the assignments that have budgets, with their effective rate;
 * and the summed people budget.
 */
#include "budgets/budget_repository.hpp"

namespace quillet::service::budgets {

std::vector<spend_group> budget_repository::spend(const std::string& org_id, const std::string& project_id,
                                                  const std::optional<std::string>& from,
                                                  const std::optional<std::string>& to)
{
    // The reads in the callback take the columns in this select's order.
    std::string sql = "SELECT task_id, phase_id, billable, currency, billable_rate_minor, SUM(hours_seconds), COUNT(*) "
                      "FROM time_entries WHERE org_id = ? AND project_id = ?";
    std::vector<db::value> params = {org_id, project_id};
    // Each date bound is inclusive and passed as a parameter. Leaving both out covers all of the
    // project's time.
    if (from) {
        sql += " AND spent_date >= ?";
        params.emplace_back(*from);
    }
    if (to) {
        sql += " AND spent_date <= ?";
        params.emplace_back(*to);
    }
    // Grouping by every non-aggregate column gives one row per distinct combination, with its
    // total seconds and entry count.
    sql += " GROUP BY task_id, phase_id, billable, currency, billable_rate_minor";
    std::vector<spend_group> out;
    m_conn.query(sql, params, [&](const db::row& r) {
        db::columns c(r);
        spend_group g;
        g.task_id = c.text();
        g.phase_id = c.optional_text();
        g.billable = c.flag();
        g.currency = c.optional_text();
        g.rate_minor = c.optional_integer();
        g.seconds = c.integer();
        g.entries = c.integer();
        out.push_back(std::move(g));
    });
    return out;
}

std::vector<assignment_budget> budget_repository::assignment_budgets(const std::string& project_id)
{
    std::vector<assignment_budget> out;
    // COALESCE lets the allocation's rate override the activity default. Only allocations with a
    // budget appear, ordered by activity name, then phase and task.
    m_conn.query("SELECT a.task_id, a.phase_id, a.budget_amount, COALESCE(a.hourly_rate_minor, "
                 "t.default_hourly_rate_minor) FROM task_assignments a JOIN tasks t ON t.id = a.task_id "
                 "WHERE a.project_id = ? AND a.budget_amount IS NOT NULL ORDER BY t.name, a.phase_id, a.task_id",
                 {project_id}, [&](const db::row& r) {
                     db::columns c(r);
                     assignment_budget a;
                     a.task_id = c.text();
                     a.phase_id = c.optional_text();
                     a.budget_amount = c.integer();
                     a.rate_minor = c.optional_integer();
                     out.push_back(std::move(a));
                 });
    return out;
}

std::optional<std::int64_t> budget_repository::people_budget(const std::string& project_id)
{
    std::optional<std::int64_t> total;
    // An aggregate without GROUP BY always yields one row, and its SUM is NULL when nothing
    // matches, which leaves total empty.
    m_conn.query("SELECT SUM(budget_amount) FROM user_assignments WHERE project_id = ? AND budget_amount IS NOT NULL",
                 {project_id}, [&](const db::row& r) { total = r.optional_integer(0); });
    return total;
}

} // namespace quillet::service::budgets
