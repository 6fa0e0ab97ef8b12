/*
 * Declares the function that builds the allocation routes over a service.
 */
#pragma once

#include "allocations/allocation_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::allocations {

std::vector<http::route> allocation_routes(allocation_service& service);

} // namespace quillet::service::allocations
