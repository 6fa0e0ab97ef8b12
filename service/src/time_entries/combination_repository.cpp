/*
 * Reads the facts resolve_combination checks, one query per record. Each query is scoped to the
 * organisation where the record carries one. Columns are read in select order through db::columns
 * into the facts structs. A missing row comes back as an empty optional.
 */
#include "time_entries/combination_repository.hpp"

namespace quillet::service::time_entries {

std::optional<project_facts> combination_repository::project(const std::string& org_id, const std::string& user_id,
                                                             const std::string& project_id)
{
    // The LEFT JOINs keep the project even when the person has no assignment or membership. An
    // absent assignment reads as using default rates, and an absent membership reads as no access
    // to all projects. Currency comes from the project override, else the client, else the
    // organisation. user_id is bound twice, once for each join.
    return m_conn.query_one(
        "SELECT p.id, p.name, p.type, p.bill_by, p.hourly_rate_minor, p.archived_at IS NOT NULL, "
        "COALESCE(p.currency_override, c.currency, o.default_currency), o.default_hourly_rate_minor, "
        "ua.id IS NOT NULL, COALESCE(ua.use_default_rates, 1), ua.hourly_rate_minor, ua.cost_rate_minor, "
        "m.default_billable_rate_minor, m.cost_rate_minor, COALESCE(m.has_access_to_all_future_projects, 0) "
        "FROM projects p JOIN organisations o ON o.id = p.org_id LEFT JOIN clients c ON c.id = p.client_id "
        "LEFT JOIN user_assignments ua ON ua.project_id = p.id AND ua.user_id = ? "
        "LEFT JOIN memberships m ON m.org_id = p.org_id AND m.user_id = ? "
        "WHERE p.id = ? AND p.org_id = ?",
        {user_id, user_id, project_id, org_id}, [](const db::row& r) {
            // Braced lists are evaluated in order, so the columns fill the fields as they are declared.
            db::columns c(r);
            // The fields are filled positionally. A new column must go into the select list, this
            // list and project_facts, all at the same position.
            return project_facts{c.text(),
                                 c.text(),
                                 c.text(),
                                 c.text(),
                                 c.optional_integer(),
                                 c.flag(),
                                 c.optional_text(),
                                 c.optional_integer(),
                                 c.flag(),
                                 c.flag(),
                                 c.optional_integer(),
                                 c.optional_integer(),
                                 c.optional_integer(),
                                 c.optional_integer(),
                                 c.flag()};
        });
}

std::optional<task_facts> combination_repository::task(const std::string& org_id, const std::string& task_id)
{
    // An activity without an entry type reads as billable, paid and productive.
    return m_conn.query_one(
        "SELECT t.id, t.name, t.archived_at IS NOT NULL, t.default_billable, t.default_hourly_rate_minor, "
        "et.id IS NOT NULL, COALESCE(et.billable, 1), COALESCE(et.paid, 1), COALESCE(et.productive, 1) "
        "FROM tasks t LEFT JOIN entry_types et ON et.id = t.entry_type_id WHERE t.id = ? AND t.org_id = ?",
        {task_id, org_id}, [](const db::row& r) {
            db::columns c(r);
            return task_facts{c.text(), c.text(), c.flag(), c.flag(), c.optional_integer(),
                              c.flag(), c.flag(), c.flag(), c.flag()};
        });
}

std::optional<phase_facts> combination_repository::phase(const std::string& org_id, const std::string& project_id,
                                                         const std::string& phase_id)
{
    // The phase is found by organisation alone. The project join only decides on_project, so an
    // unlinked phase is reported as such rather than as unknown.
    return m_conn.query_one(
        "SELECT ph.id, ph.name, ph.archived_at IS NOT NULL, pp.project_id IS NOT NULL FROM phases ph "
        "LEFT JOIN project_phases pp ON pp.phase_id = ph.id AND pp.project_id = ? WHERE ph.id = ? AND ph.org_id = ?",
        {project_id, phase_id, org_id}, [](const db::row& r) {
            db::columns c(r);
            return phase_facts{c.text(), c.text(), c.flag(), c.flag()};
        });
}

bool combination_repository::project_has_allocations(const std::string& project_id)
{
    // This only tests whether any allocation exists; the first row is enough.
    return m_conn
        .query_one("SELECT 1 FROM task_assignments WHERE project_id = ? LIMIT 1", {project_id},
                   [](const db::row&) { return true; })
        .has_value();
}

std::optional<allocation_facts> combination_repository::allocation(const std::string& project_id,
                                                                   const std::string& task_id,
                                                                   const std::optional<std::string>& phase_id)
{
    // IS NOT DISTINCT FROM lets a null phase match phase-less rows. With a phase, both that
    // phase's row and a phase-less row qualify, and the ordering puts the phase's own row first.
    // Example: rows for phase P and for no phase; asking for P answers P's row, and asking for Q
    // answers the phase-less row.
    return m_conn.query_one(
        "SELECT billable, hourly_rate_minor FROM task_assignments WHERE project_id = ? AND task_id = ? "
        "AND (phase_id IS NOT DISTINCT FROM ? OR phase_id IS NULL) ORDER BY phase_id IS NULL LIMIT 1",
        {project_id, task_id, db::optional_value(phase_id)}, [](const db::row& r) {
            db::columns c(r);
            return allocation_facts{c.flag(), c.optional_integer()};
        });
}

std::optional<work_item_facts> combination_repository::work_item(const std::string& org_id,
                                                                 const std::string& work_item_id)
{
    // The work item is not limited to the project here; the caller compares project_id.
    return m_conn.query_one(
        "SELECT id, name, project_id, archived_at IS NOT NULL FROM work_items WHERE id = ? AND org_id = ?",
        {work_item_id, org_id}, [](const db::row& r) {
            db::columns c(r);
            return work_item_facts{c.text(), c.text(), c.text(), c.flag()};
        });
}

} // namespace quillet::service::time_entries
