#pragma once

#include "projects/project_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::projects {

// A project as the API answers it.
nlohmann::json project_json(const project_record& project);

} // namespace quillet::service::projects
