/*
 * Turns the work-item rows the caller may see into a JSON array.
 */
#include "catalog/catalog_service.hpp"

#include "catalog/catalog_json.hpp"
#include "projects/project_service.hpp"

namespace quillet::service::catalog {

nlohmann::json catalog_service::work_items(const auth::principal& caller, const std::optional<std::string>& project_id,
                                           record_status which)
{
    // Each call takes its own connection, which serves both the visibility lookup and the item
    // query.
    auto conn = m_pool.acquire();
    auto out = nlohmann::json::array();
    for (const auto& x :
         catalog_repository(*conn).work_items(projects::visibility_for(*conn, caller), project_id, which))
        out.push_back(work_item_json(x));
    return out;
}

} // namespace quillet::service::catalog
