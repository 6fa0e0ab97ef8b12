#include "projects/project_service.hpp"

#include "common/json_values.hpp"

namespace quillet::service::projects {

project_visibility visibility_for(db::connection& conn, const http::principal& caller, assignment_filter filter)
{
    project_visibility v{caller.org_id, caller.user_id, filter == assignment_filter::assigned_only};
    if (!v.assigned_only && caller.role == "member") {
        v.assigned_only = !project_repository(conn).has_all_project_access(caller.org_id, caller.user_id);
    }
    return v;
}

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

nlohmann::json project_service::list(const http::principal& caller, const std::string& status, bool assigned_only)
{
    project_status which = project_status::active;
    if (status == "archived")
        which = project_status::archived;
    else if (status == "all")
        which = project_status::all;
    else if (!status.empty() && status != "active") {
        throw http::bad_request("invalid_value", "Status must be active, archived or all.");
    }
    auto conn = m_pool.acquire();
    const auto visibility = visibility_for(
        *conn, caller, assigned_only ? assignment_filter::assigned_only : assignment_filter::as_role_allows);
    auto out = nlohmann::json::array();
    for (const auto& p : project_repository(*conn).list(visibility, which))
        out.push_back(project_json(p));
    return out;
}

nlohmann::json project_service::get(const http::principal& caller, const std::string& project_id)
{
    auto conn = m_pool.acquire();
    const auto found = project_repository(*conn).find(visibility_for(*conn, caller), project_id);
    // A project of another organisation, or one a member is not allocated to, does not exist for the caller.
    if (!found)
        throw http::not_found("Project not found.");
    return project_json(*found);
}

} // namespace quillet::service::projects
