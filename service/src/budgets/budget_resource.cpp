/*
 * Registers the budgets resource. Its factory builds one shared budget_service from the context's
 * pool and clock and passes it to owning_routes with budget_routes.
 */
#include "app/resource.hpp"
#include "budgets/budget_controller.hpp"

namespace quillet::service::budgets {

resource describe_resource()
{
    return {"budgets", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<budget_service>(ctx.pool, ctx.time), budget_routes);
            }};
}

} // namespace quillet::service::budgets
