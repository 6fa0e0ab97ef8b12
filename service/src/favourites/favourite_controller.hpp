/*
 * Declares the route list that the favourites controller hands to the router.
 */
#pragma once

#include "favourites/favourite_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::favourites {

std::vector<http::route> favourite_routes(favourite_service& service);

} // namespace quillet::service::favourites
