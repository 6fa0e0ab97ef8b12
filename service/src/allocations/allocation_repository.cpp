/*
 * Reads and writes task and user assignment rows with parameterised SQL on one borrowed
 * connection. The list and find queries limit rows to an organisation by joining through the
 * assignment's project. Shared column lists and row readers keep the SELECT order and the record
 * field order in step, and writes store booleans as 0/1 integers. Inserts use ON CONFLICT DO
 * NOTHING and report a duplicate by affecting no row. Updates and deletes match on id alone, so
 * callers first find the row in their organisation.
 */
#include "allocations/allocation_repository.hpp"

namespace quillet::service::allocations {

namespace {
// The eighth column is computed: true only while the project and activity are unarchived and, when
// a phase is set, that phase is unarchived and still linked to the project. The LEFT JOIN keeps
// rows that have no phase, and the trailing space lets callers append a WHERE clause.
constexpr const char* task_columns =
    "SELECT ta.id, ta.project_id, ta.task_id, ta.phase_id, ta.billable, ta.hourly_rate_minor, ta.budget_amount, "
    "p.archived_at IS NULL AND t.archived_at IS NULL AND (ta.phase_id IS NULL OR (ph.archived_at IS NULL AND "
    "EXISTS (SELECT 1 FROM project_phases pp WHERE pp.project_id = ta.project_id AND pp.phase_id = ta.phase_id))) "
    "FROM task_assignments ta JOIN projects p ON p.id = ta.project_id JOIN tasks t ON t.id = ta.task_id "
    "LEFT JOIN phases ph ON ph.id = ta.phase_id ";

// Indexes follow task_columns, so changing the SELECT order means changing them here too; integer
// columns become booleans by comparing with zero.
task_assignment_record read_task(const db::row& r)
{
    return {r.text(0),
            r.text(1),
            r.text(2),
            r.optional_text(3),
            r.integer(4) != 0,
            r.optional_integer(5),
            r.optional_integer(6),
            r.integer(7) != 0};
}

// Unlike task_columns, nothing is computed here; the projects join lets callers filter on
// p.org_id.
constexpr const char* user_columns =
    "SELECT ua.id, ua.project_id, ua.user_id, ua.is_project_manager, ua.use_default_rates, ua.hourly_rate_minor, "
    "ua.cost_rate_minor, ua.budget_amount FROM user_assignments ua JOIN projects p ON p.id = ua.project_id ";

user_assignment_record read_user(const db::row& r)
{
    return {r.text(0),
            r.text(1),
            r.text(2),
            r.integer(3) != 0,
            r.integer(4) != 0,
            r.optional_integer(5),
            r.optional_integer(6),
            r.optional_integer(7)};
}

// Booleans are bound as 0/1 integers to match how read_task and read_user decode them.
db::value flag(bool value)
{
    return std::int64_t{value ? 1 : 0};
}
} // namespace

std::vector<task_assignment_record> allocation_repository::own_task_assignments(const std::string& org_id,
                                                                                const std::string& user_id)
{
    // Built once on first call, since the text never changes. Only unarchived projects where the
    // user has an assignment count; allocations whose activity or phase is archived are still
    // returned, flagged by the computed column.
    static const std::string sql =
        std::string(task_columns) +
        "WHERE p.org_id = ? AND p.archived_at IS NULL AND EXISTS (SELECT 1 FROM user_assignments ua WHERE "
        "ua.project_id = p.id AND ua.user_id = ?) ORDER BY ta.project_id, t.name, ta.phase_id";
    std::vector<task_assignment_record> out;
    m_conn.query(sql, {org_id, user_id}, [&](const db::row& r) { out.push_back(read_task(r)); });
    return out;
}

std::vector<task_assignment_record> allocation_repository::task_assignments(const std::string& org_id,
                                                                            const std::string& project_id)
{
    // Archived projects are not filtered, so an archived project's allocations stay listable.
    // LOWER makes the name sort case-insensitive, and ta.id breaks ties so the order is stable.
    static const std::string sql =
        std::string(task_columns) +
        "WHERE p.org_id = ? AND ta.project_id = ? ORDER BY LOWER(t.name), ta.phase_id, ta.id";
    std::vector<task_assignment_record> out;
    m_conn.query(sql, {org_id, project_id}, [&](const db::row& r) { out.push_back(read_task(r)); });
    return out;
}

std::optional<task_assignment_record> allocation_repository::find_task_assignment(const std::string& org_id,
                                                                                  const std::string& id)
{
    // Empty both for an unknown id and for an id belonging to another organisation.
    static const std::string sql = std::string(task_columns) + "WHERE p.org_id = ? AND ta.id = ?";
    return m_conn.query_one(sql, {org_id, id}, read_task);
}

bool allocation_repository::task_allocated(const std::string& project_id, const std::string& task_id,
                                           const std::optional<std::string>& phase_id, const std::string& except)
{
    // COALESCE maps a null phase to '' on both sides, so two no-phase allocations compare equal,
    // which NULL = NULL would not. Example: with an existing row for task T and no phase, asking
    // about T with no phase matches unless `except` is that row's id.
    return m_conn
        .query_one("SELECT 1 FROM task_assignments WHERE project_id = ? AND task_id = ? AND "
                   "COALESCE(phase_id, '') = COALESCE(?, '') AND id <> ?",
                   {project_id, task_id, db::optional_value(phase_id), except}, [](const db::row&) { return true; })
        .has_value();
}

bool allocation_repository::insert_task_assignment(const std::string& org_id, const task_assignment_record& a)
{
    // ON CONFLICT DO NOTHING makes a duplicate affect zero rows instead of raising, so comparing
    // with 1 tells success from conflict.
    return m_conn.execute("INSERT INTO task_assignments (id, org_id, project_id, task_id, phase_id, billable, "
                          "hourly_rate_minor, budget_amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                          {a.id, org_id, a.project_id, a.task_id, db::optional_value(a.phase_id), flag(a.billable),
                           db::optional_value(a.hourly_rate_minor), db::optional_value(a.budget_amount)}) == 1;
}

void allocation_repository::update_task_assignment(const task_assignment_record& a)
{
    // project_id and task_id are not written, so an allocation never moves to another project or
    // activity.
    m_conn.execute(
        "UPDATE task_assignments SET phase_id = ?, billable = ?, hourly_rate_minor = ?, budget_amount = ? WHERE id = ?",
        {db::optional_value(a.phase_id), flag(a.billable), db::optional_value(a.hourly_rate_minor),
         db::optional_value(a.budget_amount), a.id});
}

void allocation_repository::remove_task_assignment(const std::string& id)
{
    // Matches on id alone, with no organisation check.
    m_conn.execute("DELETE FROM task_assignments WHERE id = ?", {id});
}

std::vector<user_assignment_record> allocation_repository::user_assignments(const std::string& org_id,
                                                                            const std::string& project_id)
{
    // The inner join with users allows sorting by name, and it drops assignments whose user row is
    // missing.
    static const std::string sql = std::string(user_columns) +
                                   "JOIN users u ON u.id = ua.user_id WHERE p.org_id = ? AND ua.project_id = ? "
                                   "ORDER BY LOWER(u.name), ua.id";
    std::vector<user_assignment_record> out;
    m_conn.query(sql, {org_id, project_id}, [&](const db::row& r) { out.push_back(read_user(r)); });
    return out;
}

std::optional<user_assignment_record> allocation_repository::find_user_assignment(const std::string& org_id,
                                                                                  const std::string& id)
{
    static const std::string sql = std::string(user_columns) + "WHERE p.org_id = ? AND ua.id = ?";
    return m_conn.query_one(sql, {org_id, id}, read_user);
}

bool allocation_repository::insert_user_assignment(const user_assignment_record& a)
{
    // Unlike the task insert, the organisation is taken from the project row in a subquery rather
    // than passed in, so project_id is bound twice.
    return m_conn.execute("INSERT INTO user_assignments (id, org_id, project_id, user_id, is_project_manager, "
                          "use_default_rates, hourly_rate_minor, cost_rate_minor, budget_amount) "
                          "VALUES (?, (SELECT org_id FROM projects WHERE id = ?), ?, ?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT DO NOTHING",
                          {a.id, a.project_id, a.project_id, a.user_id, flag(a.is_project_manager),
                           flag(a.use_default_rates), db::optional_value(a.hourly_rate_minor),
                           db::optional_value(a.cost_rate_minor), db::optional_value(a.budget_amount)}) == 1;
}

void allocation_repository::update_user_assignment(const user_assignment_record& a)
{
    // Project and user stay fixed; only the flags and amounts change.
    m_conn.execute("UPDATE user_assignments SET is_project_manager = ?, use_default_rates = ?, hourly_rate_minor = ?, "
                   "cost_rate_minor = ?, budget_amount = ? WHERE id = ?",
                   {flag(a.is_project_manager), flag(a.use_default_rates), db::optional_value(a.hourly_rate_minor),
                    db::optional_value(a.cost_rate_minor), db::optional_value(a.budget_amount), a.id});
}

void allocation_repository::remove_user_assignment(const std::string& id)
{
    m_conn.execute("DELETE FROM user_assignments WHERE id = ?", {id});
}

// The outer optional is empty when no such activity exists in the organisation; the inner one is
// empty when it exists and is not archived, and otherwise holds the archive time.
std::optional<std::optional<std::string>> allocation_repository::activity_archived_at(const std::string& org_id,
                                                                                      const std::string& task_id)
{
    return m_conn.query_one("SELECT archived_at FROM tasks WHERE org_id = ? AND id = ?", {org_id, task_id},
                            [](const db::row& r) { return r.optional_text(0); });
}

bool allocation_repository::phase_on_project(const std::string& project_id, const std::string& phase_id)
{
    // Not limited to an organisation, so the project id must already have been checked.
    return m_conn
        .query_one("SELECT 1 FROM project_phases WHERE project_id = ? AND phase_id = ?", {project_id, phase_id},
                   [](const db::row&) { return true; })
        .has_value();
}

bool allocation_repository::is_member(const std::string& org_id, const std::string& user_id)
{
    // Only memberships whose status is 'active' count.
    return m_conn
        .query_one("SELECT 1 FROM memberships WHERE org_id = ? AND user_id = ? AND status = 'active'",
                   {org_id, user_id}, [](const db::row&) { return true; })
        .has_value();
}

} // namespace quillet::service::allocations
