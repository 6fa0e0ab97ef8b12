#include "projects/project_json.hpp"

#include "common/json_values.hpp"

namespace quillet::service::projects {

nlohmann::json project_json(const project_record& p)
{
    return {
        {"id", p.id},
        {"name", p.name},
        {"code", nullable(p.code)},
        {"clientId", nullable(p.client_id)},
        {"clientName", nullable(p.client_name)},
        {"type", p.type},
        {"billBy", p.bill_by},
        {"hourlyRateMinor", nullable(p.hourly_rate_minor)},
        {"feeMinor", nullable(p.fee_minor)},
        {"budgetBy", p.budget_by},
        {"budgetAmount", nullable(p.budget_amount)},
        {"budgetIsMonthly", p.budget_is_monthly},
        {"overBudgetPct", nullable(p.over_budget_pct)},
        {"startsOn", nullable(p.starts_on)},
        {"endsOn", nullable(p.ends_on)},
        {"notes", nullable(p.notes)},
        {"currencyOverride", nullable(p.currency_override)},
        {"effectiveCurrency", nullable(p.effective_currency)},
        {"archivedAt", nullable(p.archived_at)},
        {"viewerIsPm", p.viewer_is_pm},
    };
}

} // namespace quillet::service::projects
