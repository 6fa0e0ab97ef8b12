/*
 * Declares the organisation route list, whose handlers refer to a service that must outlive them.
 */
#pragma once

#include "http/router.hpp"
#include "orgs/org_service.hpp"

#include <vector>

namespace quillet::service::orgs {

std::vector<http::route> org_routes(org_service& service);

} // namespace quillet::service::orgs
