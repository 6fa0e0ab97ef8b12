/*
 * Converts favourites between the API's JSON and the service's structs. favourite_json writes a
 * stored record in camelCase, with its billable flag and the reason it is unavailable. The
 * from_json overloads read request bodies in snake_case and cap each string's length and the
 * duration's range through object_reader.
 */
#include "favourites/favourite_json.hpp"

#include "common/json_values.hpp"
#include "http/api_error.hpp"
#include "time_entries/time_entry_service.hpp"

namespace quillet::service::favourites {

namespace {
using http::bad_request;

// The longest project, task or phase id string that is accepted.
constexpr std::size_t max_id = 100;
} // namespace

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

void from_json(const nlohmann::json& body, favourite_request& request)
{
    const http::object_reader reader(
        body, {"project_id", "task_id", "phase_id", "default_duration_seconds", "notes", "label"});
    request.project_id = reader.required_string("project_id", max_id);
    request.task_id = reader.required_string("task_id", max_id);
    request.phase_id = reader.nullable_string("phase_id", max_id).value;
    request.default_duration_seconds =
        reader.nullable_integer("default_duration_seconds", 0, time_entries::max_entry_seconds).value;
    request.notes = reader.nullable_string("notes", 5000).value;
    // A missing or null label becomes an empty string, so the label stored for a new favourite is
    // never null.
    request.label = reader.nullable_string("label", 200).value.value_or("");
}

void from_json(const nlohmann::json& body, favourite_label& request)
{
    const http::object_reader reader(body, {"label"});
    // The whole patch_field is kept so the service can tell an absent label, which it refuses,
    // from a null one, which clears the label.
    request.label = reader.nullable_string("label", 200);
}

void from_json(const nlohmann::json& body, favourite_order& request)
{
    const http::object_reader reader(body, {"ids"});
    const auto* ids = reader.optional_array("ids");
    if (!ids)
        throw bad_request("missing_field", "Field `ids` is required.");
    // Each id must be a string. Order and duplicates are kept as given, and the service checks
    // them against the stored favourites.
    for (const auto& id : *ids) {
        if (!id.is_string())
            throw bad_request("invalid_type", "Field `ids` must be a list of favourite ids.");
        request.ids.push_back(id.get<std::string>());
    }
}

} // namespace quillet::service::favourites
