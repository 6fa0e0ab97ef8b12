/*
 * Registers the activities resource; its factory builds an activity_service from the context's
 * pool and time and passes it, with activity_routes, to owning_routes.
 */
#include "activities/activity_controller.hpp"
#include "app/resource.hpp"

namespace quillet::service::activities {

resource describe_resource()
{
    return {"activities", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<activity_service>(ctx.pool, ctx.time), activity_routes);
            }};
}

} // namespace quillet::service::activities
