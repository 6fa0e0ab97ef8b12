/*
 * Turns activity and people allocation records into the camelCase JSON objects the API returns,
 * with optional fields passed through nullable.
 */
#include "allocations/allocation_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::allocations {

// isActive is not stored; it carries the archive checks that were computed when the record was
// read.
nlohmann::json task_assignment_json(const task_assignment_record& a)
{
    return {
        {"id", a.id},
        {"projectId", a.project_id},
        {"taskId", a.task_id},
        {"phaseId", nullable(a.phase_id)},
        {"billable", a.billable},
        {"hourlyRateMinor", nullable(a.hourly_rate_minor)},
        {"budgetAmount", nullable(a.budget_amount)},
        {"isActive", a.is_active},
    };
}

nlohmann::json user_assignment_json(const user_assignment_record& a, cost_visibility cost)
{
    // A hidden cost rate is written as JSON null, so the key is always present and a hidden rate
    // looks the same as an unset one.
    return {
        {"id", a.id},
        {"projectId", a.project_id},
        {"userId", a.user_id},
        {"isProjectManager", a.is_project_manager},
        {"useDefaultRates", a.use_default_rates},
        {"hourlyRateMinor", nullable(a.hourly_rate_minor)},
        {"costRateMinor", cost == cost_visibility::shown ? nullable(a.cost_rate_minor) : nlohmann::json()},
        {"budgetAmount", nullable(a.budget_amount)},
    };
}

} // namespace quillet::service::allocations
