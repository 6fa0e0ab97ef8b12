/*
 * Runs one aggregate query per dashboard section and copies each row into a summary struct,
 * reading columns in the order the SELECT lists them. Each section reaches time_entries through a
 * LEFT JOIN and wraps the sum in COALESCE. A phase, activity or person with no time still appears,
 * with a zero count and zero seconds. The connection is borrowed and must outlive the repository.
 */
#include "projects/dashboard_repository.hpp"

namespace quillet::service::projects {

std::vector<phase_summary> dashboard_repository::phases(const std::string& project_id)
{
    std::vector<phase_summary> out;
    // Only phases linked to the project through project_phases appear. An entry counts when both
    // its project and its phase match. Grouping includes sort_order, so rows come out in the
    // project's own phase order, with name breaking ties.
    m_conn.query("SELECT ph.id, ph.name, COUNT(te.id), COALESCE(SUM(te.hours_seconds), 0) FROM project_phases pp "
                 "JOIN phases ph ON ph.id = pp.phase_id "
                 "LEFT JOIN time_entries te ON te.project_id = pp.project_id AND te.phase_id = pp.phase_id "
                 "WHERE pp.project_id = ? GROUP BY ph.id, ph.name, pp.sort_order ORDER BY pp.sort_order, ph.name",
                 {project_id}, [&](const db::row& r) {
                     db::columns c(r);
                     phase_summary s;
                     s.id = c.text();
                     s.name = c.text();
                     s.entry_count = c.integer();
                     s.hours_seconds = c.integer();
                     out.push_back(std::move(s));
                 });
    return out;
}

std::vector<activity_summary> dashboard_repository::activities(const std::string& project_id)
{
    std::vector<activity_summary> out;
    // Example: task T has an allocation on phase P1 and one with no phase. An entry for T on P1
    // counts only towards the P1 allocation. An entry on P2, or one with no phase, goes to the
    // phaseless allocation, because no allocation of T names that phase. Without a phaseless
    // allocation, such entries count nowhere.
    m_conn.query(
        "SELECT ta.id, ta.task_id, ta.phase_id, t.name, ph.name, COUNT(te.id), COALESCE(SUM(te.hours_seconds), 0) "
        "FROM task_assignments ta JOIN tasks t ON t.id = ta.task_id LEFT JOIN phases ph ON ph.id = ta.phase_id "
        // An entry counts towards the allocation on its phase, or else the activity's allocation without
        // a phase, which covers every phase.
        "LEFT JOIN time_entries te ON te.project_id = ta.project_id AND te.task_id = ta.task_id "
        "AND (te.phase_id = ta.phase_id OR (ta.phase_id IS NULL AND NOT EXISTS (SELECT 1 FROM task_assignments o "
        "WHERE o.project_id = ta.project_id AND o.task_id = ta.task_id AND o.phase_id = te.phase_id))) "
        "WHERE ta.project_id = ? GROUP BY ta.id, ta.task_id, ta.phase_id, t.name, ph.name "
        "ORDER BY LOWER(t.name), ph.name, ta.id",
        {project_id}, [&](const db::row& r) {
            db::columns c(r);
            activity_summary s;
            s.id = c.text();
            s.task_id = c.text();
            s.phase_id = c.optional_text();
            s.name = c.text();
            s.phase_name = c.optional_text();
            s.entry_count = c.integer();
            s.hours_seconds = c.integer();
            out.push_back(std::move(s));
        });
    return out;
}

std::vector<member_summary> dashboard_repository::members(const std::string& org_id, const std::string& project_id,
                                                          const std::string& recent_from)
{
    std::vector<member_summary> out;
    // Parameters bind in placeholder order: recent_from for the CASE, then org_id for the
    // membership join, then project_id. Role comes back null when the user has no membership in
    // the organisation. Only entries dated on or after recent_from add to the first sum.
    m_conn.query("SELECT ua.user_id, u.name, u.email, m.role, ua.is_project_manager, ua.budget_amount, "
                 "COALESCE(SUM(CASE WHEN te.spent_date >= ? THEN te.hours_seconds ELSE 0 END), 0), "
                 "COALESCE(SUM(te.hours_seconds), 0) "
                 "FROM user_assignments ua JOIN users u ON u.id = ua.user_id "
                 "LEFT JOIN memberships m ON m.org_id = ? AND m.user_id = ua.user_id "
                 "LEFT JOIN time_entries te ON te.project_id = ua.project_id AND te.user_id = ua.user_id "
                 "WHERE ua.project_id = ? "
                 "GROUP BY ua.user_id, u.name, u.email, m.role, ua.is_project_manager, ua.budget_amount "
                 "ORDER BY LOWER(u.name), ua.user_id",
                 {recent_from, org_id, project_id}, [&](const db::row& r) {
                     db::columns c(r);
                     member_summary s;
                     s.user_id = c.text();
                     s.name = c.text();
                     s.email = c.text();
                     s.role = c.optional_text();
                     s.is_project_manager = c.flag();
                     s.budget_amount = c.optional_integer();
                     s.last7_seconds = c.integer();
                     s.total_seconds = c.integer();
                     out.push_back(std::move(s));
                 });
    return out;
}

std::string dashboard_repository::org_timezone(const std::string& org_id)
{
    // Falls back to "UTC" when no organisation row has this id.
    return m_conn
        .query_one("SELECT timezone FROM organisations WHERE id = ?", {org_id},
                   [](const db::row& r) { return r.text(0); })
        .value_or("UTC");
}

} // namespace quillet::service::projects
