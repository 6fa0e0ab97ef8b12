/*
 * Stores favourites in SQL through a borrowed connection. Every read is scoped to one organisation
 * and person, and it joins project, task and phase names onto each row. The writes by id filter on
 * id alone, so callers first check ownership with find. lock_person and count are meant to run in
 * the same transaction as the insert that follows them.
 */
#include "favourites/favourite_repository.hpp"

namespace quillet::service::favourites {

namespace {
// Phases are left-joined because a favourite may have none. Projects and tasks are inner-joined,
// so a favourite whose project or task row is missing is not read.
constexpr const char* select_columns =
    "SELECT f.id, f.org_id, f.user_id, f.project_id, p.name, f.phase_id, ph.name, f.task_id, t.name, f.label, "
    "f.default_duration_seconds, f.notes, f.sort_order, f.created_at FROM favourites f "
    "JOIN projects p ON p.id = f.project_id JOIN tasks t ON t.id = f.task_id "
    "LEFT JOIN phases ph ON ph.id = f.phase_id ";

// Positions must match select_columns. Phase id, phase name, default duration and notes are the
// nullable columns.
favourite_record read(const db::row& r)
{
    return {r.text(0),
            r.text(1),
            r.text(2),
            r.text(3),
            r.text(4),
            r.optional_text(5),
            r.optional_text(6),
            r.text(7),
            r.text(8),
            r.text(9),
            r.optional_integer(10),
            r.optional_text(11),
            r.integer(12),
            r.text(13)};
}
} // namespace

std::vector<favourite_record> favourite_repository::list(const std::string& org_id, const std::string& user_id)
{
    static const std::string sql =
        std::string(select_columns) + "WHERE f.org_id = ? AND f.user_id = ? ORDER BY f.sort_order, f.created_at, f.id";
    std::vector<favourite_record> out;
    m_conn.query(sql, {org_id, user_id}, [&](const db::row& r) { out.push_back(read(r)); });
    return out;
}

std::optional<favourite_record> favourite_repository::find(const std::string& org_id, const std::string& user_id,
                                                           const std::string& id)
{
    static const std::string sql = std::string(select_columns) + "WHERE f.org_id = ? AND f.user_id = ? AND f.id = ?";
    std::optional<favourite_record> found;
    // With no matching row, found stays empty, and the service turns that into not found.
    m_conn.query(sql, {org_id, user_id, id}, [&](const db::row& r) { found = read(r); });
    return found;
}

bool favourite_repository::lock_person(const std::string& org_id, const std::string& user_id)
{
    // An update that changes nothing still takes the row's write lock (SELECT … FOR UPDATE is not
    // portable).
    return m_conn.execute("UPDATE memberships SET role = role WHERE org_id = ? AND user_id = ?", {org_id, user_id}) > 0;
}

std::int64_t favourite_repository::count(const std::string& org_id, const std::string& user_id)
{
    std::int64_t n = 0;
    m_conn.query("SELECT COUNT(*) FROM favourites WHERE org_id = ? AND user_id = ?", {org_id, user_id},
                 [&](const db::row& r) { n = r.integer(0); });
    return n;
}

void favourite_repository::insert(const favourite_record& f)
{
    // The new favourite goes last: one past the person's highest sort_order, or 0 for their first.
    // For example, stored orders 0, 1 and 4 give the new one 5.
    m_conn.execute(
        "INSERT INTO favourites (id, org_id, user_id, project_id, phase_id, task_id, label, default_duration_seconds, "
        "notes, sort_order, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "(SELECT COALESCE(MAX(sort_order) + 1, 0) FROM favourites WHERE org_id = ? AND user_id = ?), ?)",
        {f.id, f.org_id, f.user_id, f.project_id, db::optional_value(f.phase_id), f.task_id, f.label,
         db::optional_value(f.default_duration_seconds), db::optional_value(f.notes), f.org_id, f.user_id,
         f.created_at});
}

void favourite_repository::set_label(const std::string& id, const std::string& label)
{
    m_conn.execute("UPDATE favourites SET label = ? WHERE id = ?", {label, id});
}

void favourite_repository::set_sort_order(const std::string& id, std::int64_t sort_order)
{
    // Clashing positions are not checked here; reorder writes a full 0..n-1 sequence.
    m_conn.execute("UPDATE favourites SET sort_order = ? WHERE id = ?", {sort_order, id});
}

void favourite_repository::remove(const std::string& id)
{
    m_conn.execute("DELETE FROM favourites WHERE id = ?", {id});
}

} // namespace quillet::service::favourites
