/*
 * Declares the catalog service, which answers work-item requests from a connection pool.
 */
#pragma once

#include "catalog/catalog_repository.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::catalog {

// Work items for the time-entry pickers.
class catalog_service {
public:
    explicit catalog_service(db::pool& pool) : m_pool(pool) {}

    nlohmann::json work_items(const auth::principal& caller, const std::optional<std::string>& project_id,
                              record_status which);

private:
    // A reference only, so the pool must outlive the service.
    db::pool& m_pool;
};

} // namespace quillet::service::catalog
