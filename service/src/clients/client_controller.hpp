/*
 * Declares the client route table built over a client_service.
 */
#pragma once

#include "clients/client_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::clients {

std::vector<http::route> client_routes(client_service& service);

} // namespace quillet::service::clients
