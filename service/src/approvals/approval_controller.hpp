/*
 * Declares the approvals route table, built over a service the caller must keep alive.
 */
#pragma once

#include "approvals/approval_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::approvals {

std::vector<http::route> approval_routes(approval_service& service);

} // namespace quillet::service::approvals
