#include "app/resource.hpp"
#include "approvals/approval_controller.hpp"

namespace quillet::service::approvals {

resource describe_resource()
{
    return {"approvals", [](const resource_context& ctx) {
                return owning_routes(std::make_shared<approval_service>(ctx.pool), approval_routes);
            }};
}

} // namespace quillet::service::approvals
