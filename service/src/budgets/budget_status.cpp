/*
 * Computes how a budget line stands once its spend is in. settle fills a line's budget, remaining
 * amount, used percentage and warning level, and for a money budget with a known rate also the
 * hours that money buys. sum_lines builds the project line of a budget by activity by adding up
 * the allocation lines and the unbudgeted spend, then settles that total the same way. warn_level
 * turns a percentage into the warning level that settle stores.
 */
#include "budgets/budget_status.hpp"

#include <algorithm>

namespace quillet::service::budgets {

namespace {
// round(part / whole × 100) in integers, for a non-negative part and a positive whole.
std::int64_t percent(std::int64_t part, std::int64_t whole)
{
    // Adding `whole` before dividing by `2 × whole` rounds half up. For example, part 1 and whole
    // 3 give 203 / 6 = 33, part 1 and whole 2 give 202 / 4 = 50, and part 1 and whole 200 give 400
    // / 400 = 1, because 0.5 % rounds up.
    return (part * 200 + whole) / (2 * whole);
}
} // namespace

std::string warn_level(std::optional<std::int64_t> pct, std::optional<double> alert_pct)
{
    if (!pct)
        return "none";
    // Red is tested first, so a line at 100 % or more is red even when the alert threshold is set
    // higher than 100.
    if (*pct >= 100)
        return "red";
    if (alert_pct && static_cast<double>(*pct) >= *alert_pct)
        return "amber";
    return "none";
}

void settle(budget_line& line, std::optional<std::int64_t> budget, std::optional<std::int64_t> rate_minor,
            std::optional<double> alert_pct)
{
    // With no budget, neither branch runs and the budget fields stay as they were. The flags on
    // the last two lines are still recomputed from whatever pct_used already holds.
    if (line.measure == budget_measure::hours && budget) {
        line.budget_seconds = *budget;
        line.remaining_seconds = std::max<std::int64_t>(0, *budget - line.spent_seconds);
        // A zero budget leaves pct_used empty, so the line is neither over budget nor warned.
        if (*budget > 0)
            line.pct_used = percent(line.spent_seconds, *budget);
    } else if (line.measure == budget_measure::money && budget) {
        line.budget_minor = *budget;
        // Spend that could not be valued leaves what remains unknown.
        if (line.complete()) {
            line.remaining_minor = std::max<std::int64_t>(0, *budget - line.spent_minor);
            if (*budget > 0)
                line.pct_used = percent(line.spent_minor, *budget);
        }
        if (rate_minor && *rate_minor > 0) {
            // Truncating division. For example, a budget of 500000 minor units at a rate of 12500
            // gives 500000 × 3600 / 12500 = 144000 seconds, which is 40 hours.
            line.budget_seconds = *budget * 3600 / *rate_minor;
            // Remaining hours are filled only when remaining money is known, which means the spend
            // was fully valued.
            if (line.remaining_minor)
                line.remaining_seconds = *line.remaining_minor * 3600 / *rate_minor;
        }
    }
    line.over_budget = line.pct_used && *line.pct_used >= 100;
    line.warn_level = warn_level(line.pct_used, alert_pct);
}

budget_line sum_lines(const std::vector<budget_line>& lines, const budget_line& unbudgeted,
                      std::optional<double> alert_pct)
{
    // The total starts from the unbudgeted line, so its spend and its missing or excluded counts
    // are already included, and its measure decides whether budgets are added in minor units or in
    // seconds.
    auto total = unbudgeted;
    const auto measure = total.measure;
    std::int64_t budget = 0;
    bool every_line_in_hours = true;
    std::int64_t budget_seconds = 0;
    std::int64_t remaining_seconds = 0;
    for (const auto& l : lines) {
        budget += measure == budget_measure::money ? l.budget_minor.value_or(0) : l.budget_seconds.value_or(0);
        total.spent_seconds += l.spent_seconds;
        total.spent_minor += l.spent_minor;
        total.excluded_currencies.insert(l.excluded_currencies.begin(), l.excluded_currencies.end());
        total.missing_rate_count += l.missing_rate_count;
        total.missing_currency_count += l.missing_currency_count;
        // Optionals test for presence here, so a remaining of 0 still counts.
        every_line_in_hours = every_line_in_hours && l.budget_seconds && l.remaining_seconds;
        budget_seconds += l.budget_seconds.value_or(0);
        remaining_seconds += l.remaining_seconds.value_or(0);
    }
    // With no lines, the budget is passed as absent and the total gets no budget, percentage or
    // remaining. No rate is passed, so settle derives no hours for a money total.
    settle(total, lines.empty() ? std::nullopt : std::optional<std::int64_t>(budget), std::nullopt, alert_pct);
    // The hours on a money total are the sums of the lines' own hours, so the remaining hours
    // leave out the unbudgeted spend. They are set only when every line had both budget and
    // remaining hours.
    if (measure == budget_measure::money && !lines.empty() && every_line_in_hours) {
        total.budget_seconds = budget_seconds;
        total.remaining_seconds = remaining_seconds;
    }
    return total;
}

} // namespace quillet::service::budgets
