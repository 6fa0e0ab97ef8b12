#pragma once

#include "members/member_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::members {

enum class rate_visibility {
    shown,
    hidden
};

// A person as the members list answers it; rates are null where the viewer may not see money.
nlohmann::json member_json(const member_record& m, rate_visibility rates);

} // namespace quillet::service::members

namespace quillet::service::members {

// Target versions as rows of `effectiveFrom` and the fourteen per-weekday second fields.
nlohmann::json daily_targets_json(const std::vector<daily_target_record>& rows);

} // namespace quillet::service::members
