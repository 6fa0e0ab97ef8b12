#pragma once

#include "budgets/budget_repository.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet::service::budgets {

// Whether a budget counts time or money.
enum class budget_measure {
    none,
    hours,
    money
};

// One budget line: the project's, or an activity allocation's. Seconds and minor units are whole.
struct budget_line {
    std::optional<std::string> task_id; // allocation lines only
    std::optional<std::string> phase_id;
    budget_measure measure = budget_measure::none;
    std::optional<std::int64_t> budget_seconds;
    std::int64_t spent_seconds = 0;
    std::optional<std::int64_t> remaining_seconds;
    std::optional<std::int64_t> budget_minor;
    std::int64_t spent_minor = 0;
    std::optional<std::int64_t> remaining_minor;
    std::optional<std::string> currency;
    std::optional<std::int64_t> pct_used;
    bool over_budget = false;
    std::string warn_level = "none";
    std::set<std::string> excluded_currencies;
    std::int64_t missing_rate_count = 0;
    std::int64_t missing_currency_count = 0;

    bool complete() const
    {
        return excluded_currencies.empty() && missing_rate_count == 0 && missing_currency_count == 0;
    }
};

// The level of a used percentage against the project's alert threshold: red from 100, amber from
// the threshold when one is set, none below or without a percentage.
std::string warn_level(std::optional<std::int64_t> pct, std::optional<double> alert_pct);

// Adds the spend of `groups` that `counts` accepts to `line`: every second for an hours budget;
// for a money budget the billable seconds, valued at their recorded rate in `currency` only, the
// rest counted as missing a rate, missing a currency or in another currency.
template <typename Counts>
void add_spend(budget_line& line, const std::vector<spend_group>& groups, Counts counts);

// Completes a line once its spend is in: budget, remaining, percentage and warning level. `rate`
// turns a money budget into hours of work when known.
void settle(budget_line& line, std::optional<std::int64_t> budget, std::optional<std::int64_t> rate_minor,
            std::optional<double> alert_pct);

// The project line of a budget by activity: the allocation lines' budgets added up, against their
// spend and `unbudgeted`, the spend on activities without a budget of their own.
budget_line sum_lines(const std::vector<budget_line>& lines, const budget_line& unbudgeted,
                      std::optional<double> alert_pct);

template <typename Counts>
void add_spend(budget_line& line, const std::vector<spend_group>& groups, Counts counts)
{
    // Minor units times seconds, divided by an hour once at the end so rounding happens once.
    std::int64_t valued = 0;
    for (const auto& g : groups) {
        if (!counts(g))
            continue;
        if (line.measure != budget_measure::money) {
            line.spent_seconds += g.seconds;
            continue;
        }
        if (!g.billable)
            continue;
        line.spent_seconds += g.seconds;
        if (!g.rate_minor)
            line.missing_rate_count += g.entries;
        else if (!g.currency)
            line.missing_currency_count += g.entries;
        else if (!line.currency || *g.currency != *line.currency)
            line.excluded_currencies.insert(*g.currency);
        else
            valued += g.seconds * *g.rate_minor;
    }
    line.spent_minor += (valued + 1800) / 3600;
}

} // namespace quillet::service::budgets
