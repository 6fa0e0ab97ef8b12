/*
 * Reads and writes the projects table for one organisation at a time through the caller's
 * db::connection. Whole-project queries share one column list, record_sql, whose %s slot takes an
 * optional extra column. `read` maps those columns by position, so the SELECT list and `read` must
 * change together. Visibility-filtered lookups bind the viewer, then the organisation, then the
 * visible_project_sql parameters, in the order base_params builds.
 */
#include "projects/project_repository.hpp"

namespace quillet::service::projects {

namespace {
// A project's columns, as `read` takes them; the organisation is bound first after them.
constexpr const char* record_sql =
    "SELECT p.id, p.name, p.code, p.client_id, c.name, p.type, p.bill_by, p.hourly_rate_minor, p.fee_minor, "
    "p.budget_by, p.budget_amount, p.budget_is_monthly, p.over_budget_pct, p.starts_on, p.ends_on, p.notes, "
    "p.currency_override, COALESCE(p.currency_override, c.currency, o.default_currency), p.archived_at%s "
    "FROM projects p JOIN organisations o ON o.id = p.org_id LEFT JOIN clients c ON c.id = p.client_id "
    "WHERE p.org_id = ?";

// Replaces the single %s with `viewer_column`. An empty string leaves exactly the 19 columns,
// indexes 0 to 18, that `read` takes without a viewer.
std::string record_select(const std::string& viewer_column)
{
    std::string sql = record_sql;
    sql.replace(sql.find("%s"), 2, viewer_column);
    return sql;
}

// The viewer's id is bound first (for viewerIsPm), then the organisation.
std::string select_sql(const std::string& extra)
{
    // The viewer column sits before FROM, so its ? is bound ahead of the organisation's. The
    // visibility ?s follow WHERE, so any `extra` parameters come last.
    return record_select(", EXISTS (SELECT 1 FROM user_assignments pm WHERE pm.project_id = p.id AND pm.user_id = ? "
                         "AND pm.is_project_manager = 1)") +
           " AND " + visible_project_sql + extra;
}

// Tells `read` whether index 19 exists; only rows selected through select_sql carry it.
enum class viewer_column {
    absent,
    present
};

project_record read(const db::row& r, viewer_column viewer = viewer_column::present)
{
    project_record p;
    p.id = r.text(0);
    p.name = r.text(1);
    p.code = r.optional_text(2);
    p.client_id = r.optional_text(3);
    p.client_name = r.optional_text(4);
    p.type = r.text(5);
    p.bill_by = r.text(6);
    p.hourly_rate_minor = r.optional_integer(7);
    p.fee_minor = r.optional_integer(8);
    p.budget_by = r.text(9);
    p.budget_amount = r.optional_integer(10);
    p.budget_is_monthly = r.integer(11) != 0;
    // The alert stays nullopt for a NULL column instead of reading as 0.
    if (!r.is_null(12))
        p.over_budget_pct = r.real(12);
    p.starts_on = r.optional_text(13);
    p.ends_on = r.optional_text(14);
    p.notes = r.optional_text(15);
    p.currency_override = r.optional_text(16);
    p.effective_currency = r.optional_text(17);
    p.archived_at = r.optional_text(18);
    // Without the viewer column, viewer_is_pm stays false, as list_for_everyone's rows need.
    p.viewer_is_pm = viewer == viewer_column::present && r.integer(19) != 0;
    return p;
}

// Matches select_sql's placeholders: the user for the PM check, the organisation, then
// assigned_only and the user again. An assigned-only viewer binds {u, o, 1, u}.
std::vector<db::value> base_params(const project_visibility& v)
{
    std::vector<db::value> params = {v.user_id, v.org_id};
    for (auto& p : visible_project_params(v))
        params.push_back(std::move(p));
    return params;
}
} // namespace

std::vector<project_record> project_repository::list_for_everyone(const std::string& org_id)
{
    // No visibility filter, so archived projects are included. LOWER gives a case-blind name
    // order, and p.id orders equal names the same way on every call.
    static const std::string sql = record_select("") + " ORDER BY LOWER(p.name), p.id";
    std::vector<project_record> out;
    m_conn.query(sql, {org_id}, [&](const db::row& r) { out.push_back(read(r, viewer_column::absent)); });
    return out;
}

std::int64_t project_repository::list_version(const std::string& org_id)
{
    // An organisation with no version row reads as 0.
    return m_conn
        .query_one("SELECT version FROM project_list_versions WHERE org_id = ?", {org_id},
                   [](const db::row& r) { return r.integer(0); })
        .value_or(0);
}

std::vector<project_allocation> project_repository::allocations_of(const std::string& org_id,
                                                                   const std::string& user_id)
{
    std::vector<project_allocation> out;
    m_conn.query("SELECT project_id, is_project_manager FROM user_assignments WHERE org_id = ? AND user_id = ?",
                 {org_id, user_id}, [&](const db::row& r) {
                     out.push_back({r.text(0), r.integer(1) != 0});
                 });
    return out;
}

std::optional<project_record> project_repository::find(const project_visibility& visibility,
                                                       const std::string& project_id)
{
    // The project id is bound after the visibility parameters, which is the last placeholder in
    // the built SQL.
    static const std::string sql = select_sql(" AND p.id = ?");
    auto params = base_params(visibility);
    params.emplace_back(project_id);
    std::optional<project_record> found;
    // `found` stays nullopt both when the project does not exist and when the caller may not see
    // it.
    m_conn.query(sql, params, [&](const db::row& r) { found = read(r); });
    return found;
}

bool project_repository::has_all_project_access(const std::string& org_id, const std::string& user_id)
{
    // A person with no membership row reads as having no such access.
    bool all = false;
    m_conn.query("SELECT has_access_to_all_future_projects FROM memberships WHERE org_id = ? AND user_id = ?",
                 {org_id, user_id}, [&](const db::row& r) { all = r.integer(0) != 0; });
    return all;
}

void project_repository::insert(const std::string& org_id, const project_record& p, const std::string& created_at)
{
    m_conn.execute(
        "INSERT INTO projects (id, org_id, client_id, name, code, type, bill_by, hourly_rate_minor, fee_minor, "
        "budget_by, budget_amount, budget_is_monthly, over_budget_pct, starts_on, ends_on, notes, "
        "currency_override, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {p.id, org_id, db::optional_value(p.client_id), p.name, db::optional_value(p.code), p.type, p.bill_by,
         db::optional_value(p.hourly_rate_minor), db::optional_value(p.fee_minor), p.budget_by,
         db::optional_value(p.budget_amount), std::int64_t{p.budget_is_monthly ? 1 : 0},
         db::optional_value(p.over_budget_pct), db::optional_value(p.starts_on), db::optional_value(p.ends_on),
         db::optional_value(p.notes), db::optional_value(p.currency_override), created_at});
}

bool project_repository::name_taken(const std::string& org_id, const std::string& name, const std::string& except_id)
{
    // `id <> ?` leaves out only except_id. With the default empty string, every project whose id
    // is not empty counts.
    return m_conn
        .query_one("SELECT 1 FROM projects WHERE org_id = ? AND name = ? AND id <> ?", {org_id, name, except_id},
                   [](const db::row&) { return true; })
        .has_value();
}

// Builds `SET a = ?, b = ?` from the pairs in order, binding values in that same order, then the
// organisation and project ids. Column names go into the SQL text while values are bound. An empty
// list runs no statement.
void project_repository::update(const std::string& org_id, const std::string& project_id,
                                const std::vector<std::pair<std::string, db::value>>& columns)
{
    if (columns.empty())
        return;
    std::string sql = "UPDATE projects SET ";
    std::vector<db::value> params;
    for (const auto& [column, value] : columns) {
        // An empty params list marks the first column, which gets no comma before it.
        sql += (params.empty() ? "" : ", ") + column + " = ?";
        params.push_back(value);
    }
    sql += " WHERE org_id = ? AND id = ?";
    params.emplace_back(org_id);
    params.emplace_back(project_id);
    m_conn.execute(sql, params);
}

void project_repository::set_archived(const std::string& org_id, const std::string& project_id,
                                      const std::optional<std::string>& at)
{
    // nullopt binds NULL, which clears archived_at.
    m_conn.execute("UPDATE projects SET archived_at = ? WHERE org_id = ? AND id = ?",
                   {db::optional_value(at), org_id, project_id});
}

bool project_repository::is_project_manager(const std::string& project_id, const std::string& user_id)
{
    // Looks only at the flag on this person's allocation row; the query itself names no
    // organisation.
    return m_conn
        .query_one("SELECT 1 FROM user_assignments WHERE project_id = ? AND user_id = ? AND is_project_manager = 1",
                   {project_id, user_id}, [](const db::row&) { return true; })
        .has_value();
}

} // namespace quillet::service::projects
