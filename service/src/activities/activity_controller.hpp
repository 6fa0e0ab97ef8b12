/*
 * Declares the route table builder for the activity and entry-type endpoints.
 */
#pragma once

#include "activities/activity_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::activities {

std::vector<http::route> activity_routes(activity_service& service);

} // namespace quillet::service::activities
