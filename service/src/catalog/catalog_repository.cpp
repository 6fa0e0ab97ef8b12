/*
 * Loads the work items of projects the caller may see, with an optional single-project filter and
 * a status filter. The SQL text is picked from three fixed variants, and each row is mapped to a
 * record that includes the total logged seconds.
 */
#include "catalog/catalog_repository.hpp"

namespace quillet::service::catalog {

std::vector<work_item_record> catalog_repository::work_items(const projects::project_visibility& visibility,
                                                             const std::optional<std::string>& project_id,
                                                             record_status status)
{
    // The statics are built once per process. The project filter binds the same id twice, so an
    // absent id matches every project.
    static const std::string base =
        std::string("SELECT x.id, x.name, x.project_id, x.phase_id, x.task_type_id, x.row_number, x.wbs_path, "
                    "x.budget_hours_seconds, x.archived_at, "
                    "(SELECT COALESCE(SUM(e.hours_seconds), 0) FROM time_entries e WHERE e.work_item_id = x.id) "
                    "FROM work_items x JOIN projects p ON p.id = x.project_id WHERE x.org_id = ? AND ") +
        projects::visible_project_sql + " AND (CAST(? AS TEXT) IS NULL OR x.project_id = ?)";
    // Items with a row number come first in row order, and items without one follow by name.
    static const std::string order = " ORDER BY x.project_id, x.row_number IS NULL, x.row_number, x.name";
    static const std::string active = base + " AND x.archived_at IS NULL" + order;
    static const std::string archived = base + " AND x.archived_at IS NOT NULL" + order;
    static const std::string all = base + order;
    const std::string& sql = status == record_status::active     ? active
                             : status == record_status::archived ? archived
                                                                 : all;
    // Parameter order must follow the placeholders: the org, then the visibility clause's own
    // parameters, then the project id twice.
    std::vector<db::value> params = {visibility.org_id};
    for (auto& p : projects::visible_project_params(visibility))
        params.push_back(std::move(p));
    params.push_back(db::optional_value(project_id));
    params.push_back(db::optional_value(project_id));
    std::vector<work_item_record> out;
    m_conn.query(sql, params, [&](const db::row& r) {
        // Column indices 0–9 follow the field order of work_item_record. The last column is the
        // sum of hours_seconds over the item's time entries, or 0 when it has none.
        out.push_back({r.text(0), r.text(1), r.text(2), r.optional_text(3), r.optional_text(4), r.optional_integer(5),
                       r.optional_text(6), r.optional_integer(7), r.optional_text(8), r.integer(9)});
    });
    return out;
}

} // namespace quillet::service::catalog
