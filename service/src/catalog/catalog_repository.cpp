#include "catalog/catalog_repository.hpp"

#include "common/json_values.hpp"

#include <map>
#include <utility>

namespace quillet::service::catalog {

namespace {
using projects::visible_project_params;
using projects::visible_project_sql;

std::vector<db::value> scoped(const projects::project_visibility& v)
{
    std::vector<db::value> params = {v.org_id};
    for (auto& p : visible_project_params(v))
        params.push_back(std::move(p));
    return params;
}

nlohmann::json json_list(const std::optional<std::string>& text)
{
    if (!text)
        return nlohmann::json::array();
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
}
} // namespace

nlohmann::json catalog_repository::project_phases(const projects::project_visibility& visibility)
{
    static const std::string sql =
        std::string(
            "SELECT ph.id, pp.project_id, ph.name, pp.sort_order, ph.archived_at "
            "FROM project_phases pp JOIN phases ph ON ph.id = pp.phase_id JOIN projects p ON p.id = pp.project_id "
            "WHERE p.org_id = ? AND ph.archived_at IS NULL AND ") +
        visible_project_sql + " ORDER BY pp.project_id, pp.sort_order, ph.name";
    auto out = nlohmann::json::array();
    m_conn.query(sql, scoped(visibility), [&](const db::row& r) {
        out.push_back({{"id", r.text(0)},
                       {"projectId", r.text(1)},
                       {"name", r.text(2)},
                       {"sortOrder", r.integer(3)},
                       {"archivedAt", nullable(r.optional_text(4))}});
    });
    return out;
}

nlohmann::json catalog_repository::activities(const std::string& org_id, record_status status)
{
    static const std::string base =
        "SELECT x.id, x.name, x.entry_type_id, et.name, et.billable, et.paid, et.productive, x.default_billable, "
        "x.default_hourly_rate_minor, x.is_default, x.archived_at "
        "FROM tasks x LEFT JOIN entry_types et ON et.id = x.entry_type_id WHERE x.org_id = ?";
    static const std::string active = base + " AND x.archived_at IS NULL ORDER BY LOWER(x.name), x.id";
    static const std::string archived = base + " AND x.archived_at IS NOT NULL ORDER BY LOWER(x.name), x.id";
    static const std::string all = base + " ORDER BY LOWER(x.name), x.id";
    const std::string& sql = status == record_status::active     ? active
                             : status == record_status::archived ? archived
                                                                 : all;
    // Each activity's phases, gathered here rather than by an engine's own aggregate function.
    std::map<std::string, std::pair<nlohmann::json, nlohmann::json>> phases;
    m_conn.query("SELECT tp.task_id, ph.id, ph.name FROM task_phases tp JOIN phases ph ON ph.id = tp.phase_id "
                 "JOIN tasks x ON x.id = tp.task_id WHERE x.org_id = ? ORDER BY tp.task_id, tp.phase_id",
                 {org_id}, [&](const db::row& r) {
                     auto& [ids, names] = phases[r.text(0)];
                     ids.push_back(r.text(1));
                     names.push_back(r.text(2));
                 });
    auto out = nlohmann::json::array();
    m_conn.query(sql, {org_id}, [&](const db::row& r) {
        const bool typed = !r.is_null(2);
        const auto found = phases.find(r.text(0));
        out.push_back({
            {"id", r.text(0)},
            {"name", r.text(1)},
            {"entryTypeId", nullable(r.optional_text(2))},
            {"entryTypeName", nullable(r.optional_text(3))},
            // Without an entry type the legacy default classification applies: billable by the
            // activity's flag, paid and productive.
            {"entryTypeBillable", typed ? r.integer(4) != 0 : r.integer(7) != 0},
            {"entryTypePaid", typed ? r.integer(5) != 0 : true},
            {"entryTypeProductive", typed ? r.integer(6) != 0 : true},
            {"defaultBillable", r.integer(7) != 0},
            {"defaultHourlyRateMinor", nullable(r.optional_integer(8))},
            {"isDefault", r.integer(9) != 0},
            {"archivedAt", nullable(r.optional_text(10))},
            {"phaseIds", found == phases.end() ? nlohmann::json::array() : found->second.first},
            {"phaseNames", found == phases.end() ? nlohmann::json::array() : found->second.second},
            {"phaseId", nullptr},
        });
    });
    return out;
}

nlohmann::json catalog_repository::task_assignments(const projects::project_visibility& visibility)
{
    static const std::string sql =
        std::string(
            "SELECT ta.id, ta.project_id, ta.task_id, ta.phase_id, ta.billable, "
            "p.archived_at IS NULL AND t.archived_at IS NULL AND (ph.id IS NULL OR ph.archived_at IS NULL) "
            "FROM task_assignments ta JOIN projects p ON p.id = ta.project_id JOIN tasks t ON t.id = ta.task_id "
            "LEFT JOIN phases ph ON ph.id = ta.phase_id WHERE p.org_id = ? AND ") +
        visible_project_sql + " ORDER BY ta.project_id, t.name, ta.phase_id";
    auto out = nlohmann::json::array();
    m_conn.query(sql, scoped(visibility), [&](const db::row& r) {
        out.push_back({{"id", r.text(0)},
                       {"projectId", r.text(1)},
                       {"taskId", r.text(2)},
                       {"phaseId", nullable(r.optional_text(3))},
                       {"billable", r.integer(4) != 0},
                       {"isActive", r.integer(5) != 0}});
    });
    return out;
}

nlohmann::json catalog_repository::work_items(const projects::project_visibility& visibility,
                                              const std::optional<std::string>& project_id, record_status status)
{
    static const std::string base =
        std::string("SELECT x.id, x.name, x.project_id, x.phase_id, x.task_type_id, x.row_number, x.wbs_path, "
                    "x.budget_hours_seconds, x.archived_at, "
                    "(SELECT COALESCE(SUM(e.hours_seconds), 0) FROM time_entries e WHERE e.work_item_id = x.id) "
                    "FROM work_items x JOIN projects p ON p.id = x.project_id WHERE x.org_id = ? AND ") +
        visible_project_sql + " AND (CAST(? AS TEXT) IS NULL OR x.project_id = ?)";
    static const std::string order = " ORDER BY x.project_id, x.row_number IS NULL, x.row_number, x.name";
    static const std::string active = base + " AND x.archived_at IS NULL" + order;
    static const std::string archived = base + " AND x.archived_at IS NOT NULL" + order;
    static const std::string all = base + order;
    const std::string& sql = status == record_status::active     ? active
                             : status == record_status::archived ? archived
                                                                 : all;
    auto params = scoped(visibility);
    params.push_back(db::optional_value(project_id));
    params.push_back(db::optional_value(project_id));
    auto out = nlohmann::json::array();
    m_conn.query(sql, params, [&](const db::row& r) {
        out.push_back({{"id", r.text(0)},
                       {"name", r.text(1)},
                       {"projectId", r.text(2)},
                       {"phaseId", nullable(r.optional_text(3))},
                       {"taskTypeId", nullable(r.optional_text(4))},
                       {"rowNumber", nullable(r.optional_integer(5))},
                       {"wbsPath", json_list(r.optional_text(6))},
                       {"budgetHoursSeconds", nullable(r.optional_integer(7))},
                       {"archivedAt", nullable(r.optional_text(8))},
                       {"loggedSeconds", r.integer(9)}});
    });
    return out;
}

} // namespace quillet::service::catalog
