#include "app/resource.hpp"
#include "members/member_controller.hpp"

namespace quillet::service::members {

resource describe_resource()
{
    return {"members", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<member_service>(ctx.pool), member_routes);
            }};
}

} // namespace quillet::service::members
