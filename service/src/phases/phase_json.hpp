#pragma once

#include "phases/phase_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::phases {

// A catalog phase, or a project's phase (with `projectId`) when the record names its project.
nlohmann::json phase_json(const phase_record& phase);
// A project phase's commercial scope. A scope without terms of its own answers the project's
// pricing, marked as inherited.
nlohmann::json scope_json(const scope_record& scope);

} // namespace quillet::service::phases
