#pragma once

#include "approvals/approval_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::approvals {

// A week's approval as the API answers it.
nlohmann::json approval_json(const approval_record& approval);

} // namespace quillet::service::approvals
