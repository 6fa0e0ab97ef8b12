#include "favourites/favourite_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::favourites {

nlohmann::json favourite_json(const favourite_record& f, bool billable,
                              const std::optional<std::string>& unavailable_reason)
{
    return {
        {"id", f.id},
        {"label", f.label},
        {"projectId", f.project_id},
        {"projectName", f.project_name},
        {"phaseId", nullable(f.phase_id)},
        {"phaseName", nullable(f.phase_name)},
        {"taskId", f.task_id},
        {"taskName", f.task_name},
        {"billable", billable},
        {"defaultDurationSeconds", nullable(f.default_duration_seconds)},
        {"notes", nullable(f.notes)},
        {"unavailableReason", nullable(unavailable_reason)},
        {"sortOrder", f.sort_order},
    };
}

} // namespace quillet::service::favourites
