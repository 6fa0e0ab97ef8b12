/*
 * Registers the members resource. For each resource context it makes a member_service over the
 * context's pool, passes it to owning_routes with member_routes, and lists add_seed_records as its
 * seed step together with "auth".
 */
#include "app/resource.hpp"
#include "members/member_controller.hpp"
#include "members/member_seed.hpp"

namespace quillet::service::members {

resource describe_resource()
{
    return {"members",
            [](const resource_context& ctx) {
                return owning_routes(std::make_shared<member_service>(ctx.pool), member_routes);
            },
            {add_seed_records, {"auth"}}};
}

} // namespace quillet::service::members
