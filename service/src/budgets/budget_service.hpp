#pragma once

#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::budgets {

// How a project's budget stands on a date: the project line and, for budgets by activity, one
// line per budgeted allocation.
class budget_service {
public:
    budget_service(db::pool& pool, const clock& time) : m_pool(pool), m_clock(time) {}

    // `on` picks the month of a monthly budget; without it, today in the organisation's time zone.
    nlohmann::json status(const auth::principal& caller, const std::string& project_id,
                          const std::optional<std::string>& on);

private:
    db::pool& m_pool;
    const clock& m_clock;
};

} // namespace quillet::service::budgets
