#pragma once

#include "catalog/catalog_repository.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quillet::service::catalog {

// Read operations behind the time-entry pickers: phases, activities, allocations, work items.
class catalog_service {
public:
    explicit catalog_service(db::pool& pool) : m_pool(pool) {}

    nlohmann::json phases(const auth::principal& caller);
    nlohmann::json activities(const auth::principal& caller, record_status which);
    nlohmann::json own_task_assignments(const auth::principal& caller);
    nlohmann::json work_items(const auth::principal& caller, const std::optional<std::string>& project_id,
                              record_status which);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::catalog
