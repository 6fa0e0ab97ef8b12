#pragma once

#include "auth/auth_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::auth {

constexpr const char* refresh_cookie_name = "quillet_refresh";

std::vector<http::route> auth_routes(auth_service& service);
// The value of the browser refresh cookie on a request, or empty.
std::string refresh_cookie(const httplib::Request& req);

} // namespace quillet::service::auth
