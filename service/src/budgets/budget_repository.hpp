#pragma once

#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::budgets {

// Recorded time on a project, summed per activity, phase, billable flag, currency and rate.
struct spend_group {
    std::string task_id;
    std::optional<std::string> phase_id;
    bool billable = false;
    std::optional<std::string> currency;
    std::optional<std::int64_t> rate_minor;
    std::int64_t seconds = 0;
    std::int64_t entries = 0;
};

// An activity allocation of the project with its own budget.
struct assignment_budget {
    std::string task_id;
    std::optional<std::string> phase_id;
    std::int64_t budget_amount = 0;
    std::optional<std::int64_t> rate_minor; // the allocation's rate, else the activity's default
};

class budget_repository {
public:
    explicit budget_repository(db::connection& conn) : m_conn(conn) {}

    // Time on the project dated from `from` to `to` (inclusive); no dates for all of it.
    std::vector<spend_group> spend(const std::string& org_id, const std::string& project_id,
                                   const std::optional<std::string>& from, const std::optional<std::string>& to);
    std::vector<assignment_budget> assignment_budgets(const std::string& project_id);
    // The sum of the people allocations' budgets, or none when no one has one.
    std::optional<std::int64_t> people_budget(const std::string& project_id);

private:
    db::connection& m_conn;
};

} // namespace quillet::service::budgets
