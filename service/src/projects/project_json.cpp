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

nlohmann::json dashboard_json(const project_record& project, const std::vector<phase_summary>& phases,
                              const std::vector<activity_summary>& activities,
                              const std::vector<member_summary>& members)
{
    auto phase_list = nlohmann::json::array();
    for (const auto& p : phases) {
        phase_list.push_back(
            {{"id", p.id}, {"name", p.name}, {"entryCount", p.entry_count}, {"hoursSeconds", p.hours_seconds}});
    }
    auto task_list = nlohmann::json::array();
    for (const auto& a : activities) {
        task_list.push_back({{"id", a.id},
                             {"taskId", a.task_id},
                             {"phaseId", nullable(a.phase_id)},
                             {"name", a.name},
                             {"phaseName", nullable(a.phase_name)},
                             {"entryCount", a.entry_count},
                             {"hoursSeconds", a.hours_seconds}});
    }
    auto member_list = nlohmann::json::array();
    for (const auto& m : members) {
        member_list.push_back({{"userId", m.user_id},
                               {"name", m.name},
                               {"email", m.email},
                               {"role", nullable(m.role)},
                               {"isProjectManager", m.is_project_manager},
                               {"last7Seconds", m.last7_seconds},
                               {"totalSeconds", m.total_seconds},
                               {"budgetAmount", nullable(m.budget_amount)}});
    }
    return {{"project", project_json(project)},
            {"clientName", nullable(project.client_name)},
            {"phases", std::move(phase_list)},
            {"tasks", std::move(task_list)},
            {"members", std::move(member_list)}};
}

} // namespace quillet::service::projects
