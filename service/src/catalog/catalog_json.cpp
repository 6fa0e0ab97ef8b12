#include "catalog/catalog_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::catalog {

namespace {
// Missing text, text that does not parse, or JSON that is not a list all become an empty list.
// Parsing with exceptions off yields a non-array value instead of throwing.
nlohmann::json json_list(const std::optional<std::string>& text)
{
    if (!text)
        return nlohmann::json::array();
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_array() ? parsed : nlohmann::json::array();
}
} // namespace

// The keys are camelCase, and absent optional fields come out as JSON null.
nlohmann::json work_item_json(const work_item_record& x)
{
    return {{"id", x.id},
            {"name", x.name},
            {"projectId", x.project_id},
            {"phaseId", nullable(x.phase_id)},
            {"taskTypeId", nullable(x.task_type_id)},
            {"rowNumber", nullable(x.row_number)},
            {"wbsPath", json_list(x.wbs_path)},
            {"budgetHoursSeconds", nullable(x.budget_hours_seconds)},
            {"archivedAt", nullable(x.archived_at)},
            {"loggedSeconds", x.logged_seconds}};
}

} // namespace quillet::service::catalog
