/*
 * Computes a project's budget status for one caller. status resolves the visible project and picks
 * a date window: the calendar month of the requested or current local day when the budget is
 * monthly, else all time. It then loads grouped spend and folds it into budget lines with
 * add_spend, settle and sum_lines according to budget_by. Finally it hands the view to
 * budget_status_json.
 */
#include "budgets/budget_service.hpp"

#include "budgets/budget_json.hpp"
#include "budgets/budget_repository.hpp"
#include "budgets/budget_status.hpp"
#include "common/dates.hpp"
#include "orgs/org_repository.hpp"
#include "phases/project_access.hpp"
#include "time_entries/local_days.hpp"

namespace quillet::service::budgets {

namespace {
// The first and last day of the calendar month holding `day`.
std::pair<std::string, std::string> month_of(day_number day)
{
    // Every month has at least 28 days, so the search starts at day 28 and steps forward while the
    // next day keeps the same year-month. In a leap-year February it moves from 28 to 29 and
    // stops, because the next day is in March.
    const auto text = format_date(day);
    const auto first = *parse_date(text.substr(0, 8) + "01");
    auto last = first + 27;
    while (format_date(last + 1).substr(0, 7) == text.substr(0, 7))
        ++last;
    return {format_date(first), format_date(last)};
}

bool same_phase(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    // An absent phase and an empty phase id count as the same phase.
    return a.value_or("") == b.value_or("");
}
} // namespace

nlohmann::json budget_service::status(const auth::principal& caller, const std::string& project_id,
                                      const std::optional<std::string>& on)
{
    auto conn = m_pool.acquire();
    const auto project = phases::visible_project(*conn, caller, project_id);
    budget_status_view view;
    view.budget_by = project.budget_by;
    view.budget_is_monthly = project.budget_is_monthly;
    view.over_budget_pct = project.over_budget_pct;
    // Money is shown to organisation reviewers and to the project's manager.
    view.money =
        auth::reviews_organisation(caller) || project.viewer_is_pm ? money_visibility::shown : money_visibility::hidden;

    std::optional<std::string> from, to;
    if (project.budget_is_monthly) {
        // An unparsable "on" falls back to today, exactly as an absent one does.
        auto day = on ? parse_date(*on) : std::nullopt;
        if (!day) {
            const auto org = orgs::org_repository(*conn).find(caller.org_id);
            const auto zone = time_entries::time_zone::named(org ? org->timezone : "UTC");
            const auto now = m_clock.now();
            // Today is the day of the current instant shifted by the organisation's offset. An
            // organisation that is not found uses UTC.
            day = day_of(now + std::chrono::seconds(zone->offset_at(now)));
        }
        std::tie(from, to) = month_of(*day);
    }
    budget_repository repo(*conn);
    const auto groups = repo.spend(caller.org_id, project.id, from, to);
    const auto& by = project.budget_by;
    // "none" measures nothing, the two fee kinds measure money, and every other value measures
    // hours.
    const auto measure = by == "none"                                ? budget_measure::none
                         : by == "project_fees" || by == "task_fees" ? budget_measure::money
                                                                     : budget_measure::hours;
    const auto alert = project.over_budget_pct;
    const auto everything = [](const spend_group&) { return true; };

    // Each budgeted assignment gets its own line, holding only the spend on its activity and
    // phase.
    if (by == "task_hours" || by == "task_fees") {
        const auto budgets = repo.assignment_budgets(project.id);
        for (const auto& a : budgets) {
            budget_line line;
            line.task_id = a.task_id;
            line.phase_id = a.phase_id;
            line.measure = measure;
            line.currency = project.effective_currency;
            add_spend(line, groups, [&](const spend_group& g) {
                return g.task_id == a.task_id && same_phase(g.phase_id, a.phase_id);
            });
            settle(line, a.budget_amount, a.rate_minor, alert);
            view.assignments.push_back(std::move(line));
        }
        // Time on activities without a budget of their own still counts as spent on the project.
        budget_line unbudgeted;
        unbudgeted.measure = measure;
        unbudgeted.currency = project.effective_currency;
        add_spend(unbudgeted, groups, [&](const spend_group& g) {
            return std::none_of(budgets.begin(), budgets.end(), [&](const assignment_budget& a) {
                return g.task_id == a.task_id && same_phase(g.phase_id, a.phase_id);
            });
        });
        // The project line totals the assignment lines plus the unbudgeted spend.
        view.project = sum_lines(view.assignments, unbudgeted, alert);
    } else {
        budget_line line;
        line.measure = measure;
        line.currency = project.effective_currency;
        add_spend(line, groups, everything);
        // person_hours budgets come from the summed people allocations; every other kind uses the
        // project's own amount.
        const auto budget = by == "person_hours" ? repo.people_budget(project.id) : project.budget_amount;
        settle(line, budget, project.hourly_rate_minor, alert);
        view.project = std::move(line);
    }
    return budget_status_json(view);
}

} // namespace quillet::service::budgets
