/*
 * Registers the catalog resource, which supplies the work-item routes and the catalog seed step.
 */
#include "app/resource.hpp"
#include "catalog/catalog_controller.hpp"
#include "catalog/catalog_seed.hpp"

namespace quillet::service::catalog {

resource describe_resource()
{
    return {"catalog",
            [](const resource_context& ctx) {
                // owning_routes keeps the shared service alive for as long as the routes that
                // refer to it.
                return owning_routes(std::make_shared<catalog_service>(ctx.pool), catalog_routes);
            },
            {add_seed_records, {"orgs"}}};
}

} // namespace quillet::service::catalog
