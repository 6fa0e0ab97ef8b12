/*
 * Declares the function that builds the template routes around one service.
 */
#pragma once

#include "http/router.hpp"
#include "project_templates/template_service.hpp"

#include <vector>

namespace quillet::service::project_templates {

std::vector<http::route> template_routes(template_service& service);

} // namespace quillet::service::project_templates
