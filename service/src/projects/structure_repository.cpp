/*
 * Runs the SQL behind the phase catalogue and a project's structure: the organisation's catalogue
 * phases, the phases placed on a project, their terms with a commercial scope, activity
 * allocations and the people on a project. Several inserts copy `org_id` from the project's own
 * row by subquery, so the project must already be stored. No method opens a transaction of its
 * own, so callers wrap related calls together.
 */
#include "projects/structure_repository.hpp"

#include "common/ids.hpp"

namespace quillet::service::projects {

std::vector<catalog_phase> structure_repository::catalog_phases(const std::string& org_id)
{
    std::vector<catalog_phase> out;
    // The third column is the archived flag. Phases are ordered by `sort_order`, and ties fall
    // back to the name.
    m_conn.query("SELECT id, name, archived_at IS NOT NULL FROM phases WHERE org_id = ? ORDER BY sort_order, name",
                 {org_id}, [&](const db::row& r) {
                     db::columns c(r);
                     out.push_back({c.text(), c.text(), c.flag()});
                 });
    return out;
}

void structure_repository::insert_catalog_phase(const std::string& org_id, const catalog_phase& phase,
                                                std::int64_t sort_order, const std::string& created_at)
{
    // A new catalogue phase has no archive time, so it always starts active.
    m_conn.execute("INSERT INTO phases (id, org_id, name, sort_order, created_at) VALUES (?, ?, ?, ?, ?)",
                   {phase.id, org_id, phase.name, sort_order, created_at});
}

std::optional<catalog_phase> structure_repository::find_catalog_phase(const std::string& org_id,
                                                                      const std::string& phase_id)
{
    // Scoped by organisation, so a phase id that belongs to another organisation yields nullopt.
    return m_conn.query_one("SELECT id, name, archived_at IS NOT NULL FROM phases WHERE org_id = ? AND id = ?",
                            {org_id, phase_id}, [](const db::row& r) {
                                db::columns c(r);
                                return catalog_phase{c.text(), c.text(), c.flag()};
                            });
}

std::optional<std::string> structure_repository::task_name(const std::string& org_id, const std::string& task_id)
{
    return m_conn.query_one("SELECT name FROM tasks WHERE org_id = ? AND id = ?", {org_id, task_id},
                            [](const db::row& r) { return r.text(0); });
}

bool structure_repository::is_active_member(const std::string& org_id, const std::string& user_id)
{
    // Only a membership with status 'active' counts, so an invited or removed user is not a member
    // here.
    return m_conn
        .query_one("SELECT 1 FROM memberships WHERE org_id = ? AND user_id = ? AND status = 'active'",
                   {org_id, user_id}, [](const db::row&) { return true; })
        .has_value();
}

void structure_repository::add_project_phase(const std::string& project_id, const std::string& phase_id,
                                             std::int64_t sort_order)
{
    // The phase's organisation is taken from the project row rather than passed in, which keeps
    // the two consistent.
    m_conn.execute("INSERT INTO project_phases (org_id, project_id, phase_id, sort_order) "
                   "VALUES ((SELECT org_id FROM projects WHERE id = ?), ?, ?, ?)",
                   {project_id, project_id, phase_id, sort_order});
}

void structure_repository::insert_terms(const std::string& org_id, const std::string& project_id,
                                        const std::string& phase_id, const phase_terms& t,
                                        const std::string& created_by, const std::string& created_at)
{
    // Writes three rows: the phase's terms including its budget, a new commercial scope for the
    // project and phase, and that scope's first commercial terms. Only the first row carries
    // budget fields.
    m_conn.execute("INSERT INTO project_phase_terms (org_id, project_id, phase_id, pricing_model, bill_by, invoice_by, "
                   "effective_from, hourly_rate_minor, fixed_fee_minor, budget_measure, budget_amount, "
                   "budget_currency, budget_warning_percent, budget_reset_period, budget_effective_from, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {org_id, project_id, phase_id, t.pricing_model, t.bill_by, t.invoice_by, t.effective_from,
                    db::optional_value(t.hourly_rate_minor), db::optional_value(t.fixed_fee_minor),
                    db::optional_value(t.budget_measure), db::optional_value(t.budget_amount),
                    db::optional_value(t.budget_currency), db::optional_value(t.budget_warning_percent),
                    db::optional_value(t.budget_reset_period), db::optional_value(t.budget_effective_from),
                    created_at});
    // The project is new, so its phase has no commercial scope yet.
    const auto scope_id = new_uuid();
    m_conn.execute(
        "INSERT INTO commercial_scopes (org_id, id, project_id, phase_id, created_at) VALUES (?, ?, ?, ?, ?)",
        {org_id, scope_id, project_id, phase_id, created_at});
    // The first terms start in the 'active' setup state with no currency, sharing
    // `effective_from`, pricing model, billing and amounts with the phase terms.
    m_conn.execute("INSERT INTO commercial_terms (org_id, id, scope_id, effective_from, setup_state, pricing_model, "
                   "bill_by, invoice_by, fixed_fee_minor, hourly_rate_minor, currency, created_by, created_at) "
                   "VALUES (?, ?, ?, ?, 'active', ?, ?, ?, ?, ?, NULL, ?, ?)",
                   {org_id, new_uuid(), scope_id, t.effective_from, t.pricing_model, t.bill_by, t.invoice_by,
                    db::optional_value(t.fixed_fee_minor), db::optional_value(t.hourly_rate_minor), created_by,
                    created_at});
}

void structure_repository::add_activity(const std::string& project_id, const activity_allocation& a)
{
    // `billable` is stored as 0 or 1, and a missing phase, rate or budget is stored as NULL.
    m_conn.execute("INSERT INTO task_assignments (id, org_id, project_id, task_id, phase_id, billable, "
                   "hourly_rate_minor, budget_amount) "
                   "VALUES (?, (SELECT org_id FROM projects WHERE id = ?), ?, ?, ?, ?, ?, ?)",
                   {new_uuid(), project_id, project_id, a.task_id, db::optional_value(a.phase_id),
                    std::int64_t{a.billable ? 1 : 0}, db::optional_value(a.hourly_rate_minor),
                    db::optional_value(a.budget_amount)});
}

void structure_repository::add_person(const std::string& project_id, const std::string& user_id,
                                      bool is_project_manager)
{
    // A person already on the project keeps their existing row, so calling this again never
    // changes their project-manager flag.
    m_conn.execute("INSERT INTO user_assignments (id, org_id, project_id, user_id, is_project_manager) "
                   "VALUES (?, (SELECT org_id FROM projects WHERE id = ?), ?, ?, ?) "
                   "ON CONFLICT (project_id, user_id) DO NOTHING",
                   {new_uuid(), project_id, project_id, user_id, std::int64_t{is_project_manager ? 1 : 0}});
}

std::vector<project_phase_row> structure_repository::project_phases(const std::string& project_id)
{
    std::vector<project_phase_row> out;
    // Phases are ordered by their place on this project, and ties fall back to the catalogue name.
    m_conn.query("SELECT pp.phase_id, ph.name, pp.sort_order FROM project_phases pp JOIN phases ph ON ph.id = "
                 "pp.phase_id WHERE pp.project_id = ? ORDER BY pp.sort_order, ph.name",
                 {project_id}, [&](const db::row& r) {
                     db::columns c(r);
                     out.push_back({c.text(), c.text(), c.integer()});
                 });
    return out;
}

std::vector<activity_allocation> structure_repository::project_activities(const std::string& project_id)
{
    std::vector<activity_allocation> out;
    // Activities are ordered by case-folded task name, then by task id. COALESCE sorts a row
    // without a phase as an empty string, so it comes before that task's phased rows.
    m_conn.query("SELECT ta.task_id, t.name, ta.phase_id, ta.billable, ta.hourly_rate_minor, ta.budget_amount "
                 "FROM task_assignments ta JOIN tasks t ON t.id = ta.task_id WHERE ta.project_id = ? "
                 "ORDER BY LOWER(t.name), ta.task_id, COALESCE(ta.phase_id, '')",
                 {project_id}, [&](const db::row& r) {
                     db::columns c(r);
                     activity_allocation a;
                     a.task_id = c.text();
                     a.task_name = c.text();
                     a.phase_id = c.optional_text();
                     a.billable = c.flag();
                     a.hourly_rate_minor = c.optional_integer();
                     a.budget_amount = c.optional_integer();
                     out.push_back(std::move(a));
                 });
    return out;
}

bool structure_repository::has_project_manager(const std::string& project_id)
{
    // LIMIT 1 stops at the first manager found, since only existence matters.
    return m_conn
        .query_one("SELECT 1 FROM user_assignments WHERE project_id = ? AND is_project_manager = 1 LIMIT 1",
                   {project_id}, [](const db::row&) { return true; })
        .has_value();
}

} // namespace quillet::service::projects
