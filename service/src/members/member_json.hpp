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
