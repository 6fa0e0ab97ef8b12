/*
 * Reads and writes activities, stored in the tasks table, along with their entry types and phase
 * links, over one borrowed db::connection. Reads are scoped by org_id, but the update setters take
 * only an id, so callers first confirm the record through an org-scoped find. Each list query is
 * built once per status into a function-local static, from a shared column list plus an
 * archived_at filter and an order clause. Phase ids and names come from separate queries and are
 * attached to each activity in sort_order.
 */
#include "activities/activity_repository.hpp"

#include <map>

namespace quillet::service::activities {

namespace {
// Column positions here are the indices read_activity uses; the LEFT JOIN keeps activities that
// have no entry type and leaves columns 3 to 8 null for them.
constexpr const char* activity_columns =
    "SELECT x.id, x.name, x.entry_type_id, et.name, et.billable, et.paid, et.productive, et.system_key, "
    "et.archived_at, x.default_billable, x.default_hourly_rate_minor, x.is_default, x.archived_at "
    "FROM tasks x LEFT JOIN entry_types et ON et.id = x.entry_type_id WHERE x.org_id = ?";

activity_record read_activity(const db::row& r)
{
    activity_record a;
    a.id = r.text(0);
    a.name = r.text(1);
    a.entry_type_id = r.optional_text(2);
    // The joined entry-type columns are read only when the activity references a type, so a row
    // without a type never reads column 3.
    if (a.entry_type_id) {
        a.entry_type = entry_type_record{*a.entry_type_id,  r.text(3),          r.integer(4) != 0, r.integer(5) != 0,
                                         r.integer(6) != 0, r.optional_text(7), r.optional_text(8)};
    }
    a.default_billable = r.integer(9) != 0;
    a.default_hourly_rate_minor = r.optional_integer(10);
    a.is_default = r.integer(11) != 0;
    a.archived_at = r.optional_text(12);
    return a;
}

// Indices 0 to 6 match the positional entry_type_record fields that read_entry_type fills.
constexpr const char* entry_type_columns =
    "SELECT id, name, billable, paid, productive, system_key, archived_at FROM entry_types WHERE org_id = ?";

entry_type_record read_entry_type(const db::row& r)
{
    return {r.text(0),         r.text(1),          r.integer(2) != 0, r.integer(3) != 0,
            r.integer(4) != 0, r.optional_text(5), r.optional_text(6)};
}

// Appends the archived filter for the status and then the order clause; base already ends in a
// WHERE, so the filter joins with AND. With prefix "x." and active, the tail is " AND
// x.archived_at IS NULL ORDER BY ..."; all adds no filter.
std::string with_status(const std::string& base, const std::string& prefix, record_status status,
                        const std::string& order)
{
    switch (status) {
    case record_status::active:
        return base + " AND " + prefix + "archived_at IS NULL" + order;
    case record_status::archived:
        return base + " AND " + prefix + "archived_at IS NOT NULL" + order;
    case record_status::all:
        break;
    }
    return base + order;
}
} // namespace

std::vector<activity_record> activity_repository::activities(const std::string& org_id, record_status status)
{
    // Each variant is built once, on the first call, and then reused; status picks one of the
    // three.
    static const std::string active =
        with_status(activity_columns, "x.", record_status::active, " ORDER BY LOWER(x.name), x.id");
    static const std::string archived =
        with_status(activity_columns, "x.", record_status::archived, " ORDER BY LOWER(x.name), x.id");
    static const std::string all =
        with_status(activity_columns, "x.", record_status::all, " ORDER BY LOWER(x.name), x.id");
    const std::string& sql = status == record_status::active     ? active
                             : status == record_status::archived ? archived
                                                                 : all;
    // Each activity's phases, gathered here rather than by an engine's own aggregate function.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> phases;
    // One query loads the phases of every activity in the organisation, archived or not, ordered
    // so that each task's list comes out in sort_order; operator[] below yields an empty list for
    // an activity with no phases.
    m_conn.query("SELECT tp.task_id, ph.id, ph.name FROM task_phases tp JOIN phases ph ON ph.id = tp.phase_id "
                 "JOIN tasks x ON x.id = tp.task_id WHERE x.org_id = ? ORDER BY tp.task_id, ph.sort_order, ph.id",
                 {org_id}, [&](const db::row& r) { phases[r.text(0)].emplace_back(r.text(1), r.text(2)); });
    std::vector<activity_record> out;
    m_conn.query(sql, {org_id}, [&](const db::row& r) {
        auto a = read_activity(r);
        for (const auto& [id, name] : phases[a.id]) {
            a.phase_ids.push_back(id);
            a.phase_names.push_back(name);
        }
        out.push_back(std::move(a));
    });
    return out;
}

std::optional<activity_record> activity_repository::find(const std::string& org_id, const std::string& id)
{
    // The org filter in activity_columns makes an id from another organisation come back empty.
    static const std::string sql = std::string(activity_columns) + " AND x.id = ?";
    auto found = m_conn.query_one(sql, {org_id, id}, read_activity);
    if (found) {
        // Phases are fetched only when the activity exists, in the same sort_order, id order as
        // the list query.
        m_conn.query("SELECT ph.id, ph.name FROM task_phases tp JOIN phases ph ON ph.id = tp.phase_id "
                     "WHERE tp.task_id = ? ORDER BY ph.sort_order, ph.id",
                     {id}, [&](const db::row& r) {
                         found->phase_ids.push_back(r.text(0));
                         found->phase_names.push_back(r.text(1));
                     });
    }
    return found;
}

std::optional<std::string> activity_repository::id_named(const std::string& org_id, const std::string& name)
{
    // Matches the stored name exactly, within the organisation.
    return m_conn.query_one("SELECT id FROM tasks WHERE org_id = ? AND name = ?", {org_id, name},
                            [](const db::row& r) { return r.text(0); });
}

bool activity_repository::insert(const std::string& org_id, const activity_record& a, const std::string& created_at)
{
    // ON CONFLICT DO NOTHING turns a conflicting row into zero affected rows, so inserted is true
    // only when execute reports exactly one; is_default is always written as 0, and booleans as 0
    // or 1.
    const bool inserted =
        m_conn.execute("INSERT INTO tasks (id, org_id, name, entry_type_id, default_billable, "
                       "default_hourly_rate_minor, is_default, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?) "
                       "ON CONFLICT DO NOTHING",
                       {a.id, org_id, a.name, db::optional_value(a.entry_type_id),
                        std::int64_t{a.default_billable ? 1 : 0}, db::optional_value(a.default_hourly_rate_minor),
                        created_at}) == 1;
    // Phase links are written only for a row this call created, so a rejected insert writes no
    // phases.
    if (inserted)
        set_phases(a.id, a.phase_ids);
    return inserted;
}

void activity_repository::rename(const std::string& id, const std::string& name)
{
    m_conn.execute("UPDATE tasks SET name = ? WHERE id = ?", {name, id});
}

void activity_repository::set_entry_type(const std::string& id, const std::string& entry_type_id, bool default_billable)
{
    m_conn.execute("UPDATE tasks SET entry_type_id = ?, default_billable = ? WHERE id = ?",
                   {entry_type_id, std::int64_t{default_billable ? 1 : 0}, id});
}

void activity_repository::set_rate(const std::string& id, const std::optional<std::int64_t>& rate_minor)
{
    m_conn.execute("UPDATE tasks SET default_hourly_rate_minor = ? WHERE id = ?", {db::optional_value(rate_minor), id});
}

void activity_repository::set_phases(const std::string& id, const std::vector<std::string>& phase_ids)
{
    // Replaces the whole set: every existing link is removed, then each id is inserted, so an
    // empty list leaves the activity with no phases.
    m_conn.execute("DELETE FROM task_phases WHERE task_id = ?", {id});
    for (const auto& phase_id : phase_ids) {
        // The link's org_id is copied from the task row, and ON CONFLICT DO NOTHING skips any row
        // that would conflict.
        m_conn.execute("INSERT INTO task_phases (org_id, task_id, phase_id) "
                       "VALUES ((SELECT org_id FROM tasks WHERE id = ?), ?, ?) ON CONFLICT DO NOTHING",
                       {id, id, phase_id});
    }
}

void activity_repository::set_archived(const std::string& id, const std::optional<std::string>& archived_at)
{
    m_conn.execute("UPDATE tasks SET archived_at = ? WHERE id = ?", {db::optional_value(archived_at), id});
}

// Counts one for each id found among the organisation's phases, so a repeated id counts twice;
// callers deduplicate before comparing the count with the list size.
std::size_t activity_repository::known_phases(const std::string& org_id, const std::vector<std::string>& phase_ids)
{
    std::size_t known = 0;
    for (const auto& id : phase_ids) {
        m_conn.query("SELECT 1 FROM phases WHERE org_id = ? AND id = ?", {org_id, id},
                     [&](const db::row&) { ++known; });
    }
    return known;
}

std::vector<entry_type_record> activity_repository::entry_types(const std::string& org_id, record_status status)
{
    // Preconfigured types first, then the organisation's own by name.
    static const std::string order = " ORDER BY system_key IS NULL, LOWER(name), id";
    // As with activities, each status variant is built once.
    static const std::string active = with_status(entry_type_columns, "", record_status::active, order);
    static const std::string archived = with_status(entry_type_columns, "", record_status::archived, order);
    static const std::string all = with_status(entry_type_columns, "", record_status::all, order);
    const std::string& sql = status == record_status::active     ? active
                             : status == record_status::archived ? archived
                                                                 : all;
    std::vector<entry_type_record> out;
    m_conn.query(sql, {org_id}, [&](const db::row& r) { out.push_back(read_entry_type(r)); });
    return out;
}

std::optional<entry_type_record> activity_repository::find_entry_type(const std::string& org_id, const std::string& id)
{
    // Scoped to the organisation, like find.
    static const std::string sql = std::string(entry_type_columns) + " AND id = ?";
    return m_conn.query_one(sql, {org_id, id}, read_entry_type);
}

std::optional<std::string> activity_repository::entry_type_named(const std::string& org_id, const std::string& name)
{
    return m_conn.query_one("SELECT id FROM entry_types WHERE org_id = ? AND name = ?", {org_id, name},
                            [](const db::row& r) { return r.text(0); });
}

bool activity_repository::insert_entry_type(const std::string& org_id, const entry_type_record& t,
                                            const std::string& created_at)
{
    // True only when exactly one row was inserted; system_key and archived_at are not written
    // here.
    return m_conn.execute("INSERT INTO entry_types (id, org_id, name, billable, paid, productive, created_at) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                          {t.id, org_id, t.name, std::int64_t{t.billable ? 1 : 0}, std::int64_t{t.paid ? 1 : 0},
                           std::int64_t{t.productive ? 1 : 0}, created_at}) == 1;
}

void activity_repository::update_entry_type(const entry_type_record& t)
{
    // Writes the name and the three flags only; system_key and archived_at stay as stored.
    m_conn.execute("UPDATE entry_types SET name = ?, billable = ?, paid = ?, productive = ? WHERE id = ?",
                   {t.name, std::int64_t{t.billable ? 1 : 0}, std::int64_t{t.paid ? 1 : 0},
                    std::int64_t{t.productive ? 1 : 0}, t.id});
}

void activity_repository::set_entry_type_archived(const std::string& id, const std::optional<std::string>& archived_at)
{
    m_conn.execute("UPDATE entry_types SET archived_at = ? WHERE id = ?", {db::optional_value(archived_at), id});
}

} // namespace quillet::service::activities
