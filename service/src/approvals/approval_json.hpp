#pragma once

#include "approvals/approval_repository.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillet::service::approvals {

// A week's approval as the API answers it.
nlohmann::json approval_json(const approval_record& approval);
nlohmann::json approvals_json(const std::vector<approval_record>& approvals);

// The reviewer's `note` of an approve or reject body, trimmed; none when absent or null.
std::optional<std::string> decision_note(const nlohmann::json& body);

} // namespace quillet::service::approvals
