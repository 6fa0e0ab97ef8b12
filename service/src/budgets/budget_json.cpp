/*
 * Turns a budget status view into JSON, with one object per line for the project and for each
 * assignment, all built by line_json. Optional fields go through nullable.
 */
#include "budgets/budget_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::budgets {

namespace {
nlohmann::json line_json(const budget_line& l, money_visibility money)
{
    nlohmann::json out = {
        {"budgetSeconds", nullable(l.budget_seconds)},
        {"spentSeconds", l.spent_seconds},
        {"remainingSeconds", nullable(l.remaining_seconds)},
        {"currency", nullable(l.currency)},
        {"pctUsed", nullable(l.pct_used)},
        {"isOverBudget", l.over_budget},
        {"warnLevel", l.warn_level},
        {"dataStatus", l.complete() ? "complete" : "incomplete"},
        {"excludedCurrencies", l.excluded_currencies},
        {"missingBillableRateCount", l.missing_rate_count},
        {"missingBillableCurrencyCount", l.missing_currency_count},
    };
    // Money fields belong to money budgets, and only to viewers who may see money.
    if (l.measure == budget_measure::money) {
        // Hidden money is written as explicit nulls, so money budgets keep these keys; budgets
        // measured in hours or none omit the keys entirely.
        const bool shown = money == money_visibility::shown;
        out["budgetMinor"] = shown ? nullable(l.budget_minor) : nlohmann::json();
        out["spentMinor"] = shown ? nlohmann::json(l.spent_minor) : nlohmann::json();
        out["remainingMinor"] = shown ? nullable(l.remaining_minor) : nlohmann::json();
    }
    // Only assignment lines carry a task, so the project line has no taskId or phaseId keys.
    if (l.task_id) {
        out["taskId"] = *l.task_id;
        out["phaseId"] = nullable(l.phase_id);
    }
    return out;
}
} // namespace

nlohmann::json budget_status_json(const budget_status_view& view)
{
    // Starting from array() makes an empty list serialise as [] rather than null.
    auto assignments = nlohmann::json::array();
    for (const auto& a : view.assignments)
        assignments.push_back(line_json(a, view.money));
    return {{"budgetBy", view.budget_by},
            {"budgetIsMonthly", view.budget_is_monthly},
            {"overBudgetPct", nullable(view.over_budget_pct)},
            {"project", line_json(view.project, view.money)},
            {"assignments", assignments}};
}

} // namespace quillet::service::budgets
