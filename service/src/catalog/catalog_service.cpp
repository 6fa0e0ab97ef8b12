#include "catalog/catalog_service.hpp"

#include "catalog/catalog_repository.hpp"
#include "projects/project_service.hpp"

namespace quillet::service::catalog {

nlohmann::json catalog_service::phases(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).project_phases(projects::visibility_for(*conn, caller));
}

nlohmann::json catalog_service::activities(const auth::principal& caller, record_status which)
{
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).activities(caller.org_id, which);
}

nlohmann::json catalog_service::own_task_assignments(const auth::principal& caller)
{
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).task_assignments(projects::visibility_for(*conn, caller));
}

nlohmann::json catalog_service::work_items(const auth::principal& caller, const std::optional<std::string>& project_id,
                                           record_status which)
{
    auto conn = m_pool.acquire();
    return catalog_repository(*conn).work_items(projects::visibility_for(*conn, caller), project_id, which);
}

} // namespace quillet::service::catalog
