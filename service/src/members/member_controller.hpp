/*
 * Declares the members route list, whose handlers refer to a service that must outlive them.
 */
#pragma once

#include "http/router.hpp"
#include "members/member_service.hpp"

#include <vector>

namespace quillet::service::members {

std::vector<http::route> member_routes(member_service& service);

} // namespace quillet::service::members
