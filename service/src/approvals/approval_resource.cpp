/*
 * Registers the approvals resource. Its routes own a shared approval_service built from the
 * context's pool and clock, and its seed step is declared against the auth, orgs and time_entries
 * seeds.
 */
#include "app/resource.hpp"
#include "approvals/approval_controller.hpp"
#include "approvals/approval_seed.hpp"

namespace quillet::service::approvals {

resource describe_resource()
{
    return {"approvals",
            [](const resource_context& ctx) {
                return owning_routes(std::make_shared<approval_service>(ctx.pool, ctx.time), approval_routes);
            },
            {add_seed_records, {"auth", "orgs", "time_entries"}}};
}

} // namespace quillet::service::approvals
