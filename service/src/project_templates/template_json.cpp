/*
 * Turns a stored template row into its API JSON, sending absent optional fields as null and
 * parsing the stored definition text into an object instead of sending a string; nlohmann's parse
 * throws on text that is not JSON.
 */
#include "project_templates/template_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::project_templates {

nlohmann::json template_json(const template_record& t)
{
    return {
        {"id", t.id},
        {"name", t.name},
        {"description", nullable(t.description)},
        {"visibility", t.visibility},
        {"currentVersion", t.current_version},
        {"lastUsedAt", nullable(t.last_used_at)},
        {"archivedAt", nullable(t.archived_at)},
        {"definition", nlohmann::json::parse(t.definition)},
    };
}

} // namespace quillet::service::project_templates
