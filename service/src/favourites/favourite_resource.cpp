#include "app/resource.hpp"
#include "favourites/favourite_controller.hpp"

namespace quillet::service::favourites {

resource describe_resource()
{
    return {"favourites", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<favourite_service>(ctx.pool, ctx.time), favourite_routes);
            }};
}

} // namespace quillet::service::favourites
