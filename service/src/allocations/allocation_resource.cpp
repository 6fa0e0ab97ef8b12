#include "allocations/allocation_controller.hpp"
#include "app/resource.hpp"

namespace quillet::service::allocations {

resource describe_resource()
{
    return {"allocations", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<allocation_service>(ctx.pool), allocation_routes);
            }};
}

} // namespace quillet::service::allocations
