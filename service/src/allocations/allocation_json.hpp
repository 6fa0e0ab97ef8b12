#pragma once

#include "allocations/allocation_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::allocations {

enum class cost_visibility {
    shown,
    hidden
};

nlohmann::json task_assignment_json(const task_assignment_record& assignment);
// Cost rates are shown only to viewers who may see what people cost.
nlohmann::json user_assignment_json(const user_assignment_record& assignment, cost_visibility cost);

} // namespace quillet::service::allocations
