#pragma once

#include "budgets/budget_status.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillet::service::budgets {

// Whether the viewer may see what a budget is worth in money.
enum class money_visibility {
    shown,
    hidden
};

struct budget_status_view {
    std::string budget_by;
    bool budget_is_monthly = false;
    std::optional<double> over_budget_pct;
    budget_line project;
    std::vector<budget_line> assignments;
    money_visibility money = money_visibility::hidden;
};

nlohmann::json budget_status_json(const budget_status_view& view);

} // namespace quillet::service::budgets
