#pragma once

#include "projects/dashboard_repository.hpp"
#include "projects/project_repository.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::projects {

// A project as the API answers it.
nlohmann::json project_json(const project_record& project);

// The text of project_json(project).dump() up to its last field's value: every field in the same
// order and form, ending with `"viewerIsPm":`. The list keeps this once per project and finishes
// it per viewer with `true}` or `false}`.
void append_project_json_head(std::string& out, const project_record& project);

// The project dashboard: the record, its client's name and the time on its phases, allocated
// activities and allocated people. Money figures are not part of it.
nlohmann::json dashboard_json(const project_record& project, const std::vector<phase_summary>& phases,
                              const std::vector<activity_summary>& activities,
                              const std::vector<member_summary>& members);

} // namespace quillet::service::projects
