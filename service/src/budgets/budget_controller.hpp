/*
 * Declares the budget endpoints' route list, bound to one budget_service.
 */
#pragma once

#include "budgets/budget_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::budgets {

std::vector<http::route> budget_routes(budget_service& service);

} // namespace quillet::service::budgets
