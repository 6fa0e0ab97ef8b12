/*
 * Declares the JSON form of a work item.
 */
#pragma once

#include "catalog/catalog_repository.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::catalog {

nlohmann::json work_item_json(const work_item_record& item);

} // namespace quillet::service::catalog
