/*
 * Declares project_routes, whose returned handlers keep a reference to the service passed in.
 */
#pragma once

#include "http/router.hpp"
#include "projects/project_service.hpp"

#include <vector>

namespace quillet::service::projects {

std::vector<http::route> project_routes(project_service& service);

} // namespace quillet::service::projects
