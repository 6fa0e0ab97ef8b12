/*
 * Declares the builder of the phase routes, which keep a reference to the given service.
 */
#pragma once

#include "http/router.hpp"
#include "phases/phase_service.hpp"

#include <vector>

namespace quillet::service::phases {

std::vector<http::route> phase_routes(phase_service& service);

} // namespace quillet::service::phases
