/*
 * Declares the work-item route table built over a catalog_service.
 */
#pragma once

#include "catalog/catalog_service.hpp"
#include "http/router.hpp"

#include <vector>

namespace quillet::service::catalog {

std::vector<http::route> catalog_routes(catalog_service& service);

} // namespace quillet::service::catalog
