#pragma once

#include "project_templates/template_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::project_templates {

// A template as the API answers it; `definition` keeps its stored snake-case names.
nlohmann::json template_json(const template_record& t);

} // namespace quillet::service::project_templates
