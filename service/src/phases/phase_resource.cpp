/*
 * Registers the "phases" resource, whose factory builds one shared phase_service from the
 * context's pool and clock for the phase routes.
 */
#include "app/resource.hpp"
#include "phases/phase_controller.hpp"

namespace quillet::service::phases {

resource describe_resource()
{
    return {"phases", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<phase_service>(ctx.pool, ctx.time), phase_routes);
            }};
}

} // namespace quillet::service::phases
