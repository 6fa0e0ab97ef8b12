/*
 * Registers the clients resource, whose factory builds a client_service over the context's pool
 * and clock for client_routes.
 */
#include "app/resource.hpp"
#include "clients/client_controller.hpp"

namespace quillet::service::clients {

resource describe_resource()
{
    return {"clients", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<client_service>(ctx.pool, ctx.time), client_routes);
            }};
}

} // namespace quillet::service::clients
