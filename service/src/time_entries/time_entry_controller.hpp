/*
 * Declares the builder that binds the time-entry routes to one service instance.
 */
#pragma once

#include "http/router.hpp"
#include "time_entries/time_entry_service.hpp"

#include <vector>

namespace quillet::service::time_entries {

std::vector<http::route> time_entry_routes(time_entry_service& service);

} // namespace quillet::service::time_entries
