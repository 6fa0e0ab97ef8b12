#pragma once

#include "approvals/approval_repository.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace quillet::service::approvals {

// A week's approval as the API answers it.
nlohmann::json approval_json(const approval_record& approval);
nlohmann::json approvals_json(const std::vector<approval_record>& approvals);

} // namespace quillet::service::approvals
