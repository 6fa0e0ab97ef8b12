#include "app/resource.hpp"
#include "catalog/catalog_controller.hpp"

namespace quillet::service::catalog {

resource describe_resource()
{
    return {"catalog", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<catalog_service>(ctx.pool), catalog_routes);
            }};
}

} // namespace quillet::service::catalog
