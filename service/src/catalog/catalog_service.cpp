#include "catalog/catalog_service.hpp"

#include "catalog/catalog_repository.hpp"
#include "projects/project_service.hpp"

namespace quillet::service::catalog {

namespace {
record_status parse_status(const std::string& status)
{
    if (status.empty() || status == "active")
        return record_status::active;
    if (status == "archived")
        return record_status::archived;
    if (status == "all")
        return record_status::all;
    throw http::bad_request("invalid_value", "Status must be active, archived or all.");
}
} // namespace

nlohmann::json catalog_service::phases(const http::principal& caller)
{
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).project_phases(projects::visibility_for(*conn, caller));
}

nlohmann::json catalog_service::activities(const http::principal& caller, const std::string& status)
{
    const auto which = parse_status(status);
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).activities(caller.org_id, which);
}

nlohmann::json catalog_service::own_task_assignments(const http::principal& caller)
{
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).task_assignments(projects::visibility_for(*conn, caller));
}

nlohmann::json catalog_service::work_items(const http::principal& caller, const std::string& project_id,
                                           const std::string& status)
{
    const auto which = parse_status(status);
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).work_items(projects::visibility_for(*conn, caller),
                                                project_id.empty() ? std::nullopt : std::optional(project_id), which);
}

} // namespace quillet::service::catalog
