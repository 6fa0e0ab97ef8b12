#pragma once

#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::catalog {

// Read operations behind the time-entry pickers: phases, activities, allocations, work items.
class catalog_service {
public:
    explicit catalog_service(db::pool& pool) : m_pool(pool) {}

    nlohmann::json phases(const http::principal& caller);
    nlohmann::json activities(const http::principal& caller, const std::string& status);
    nlohmann::json own_task_assignments(const http::principal& caller);
    nlohmann::json work_items(const http::principal& caller, const std::string& project_id, const std::string& status);

private:
    db::pool& m_pool;
};

} // namespace quillet::service::catalog
