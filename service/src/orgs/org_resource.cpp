/*
 * Registers the orgs resource, whose routes own a shared org_service over the pool and whose seed
 * step is add_seed_records.
 */
#include "app/resource.hpp"
#include "orgs/org_controller.hpp"
#include "orgs/org_seed.hpp"

namespace quillet::service::orgs {

resource describe_resource()
{
    return {
        "orgs",
        [](const resource_context& ctx) { return owning_routes(std::make_shared<org_service>(ctx.pool), org_routes); },
        {add_seed_records, {}}};
}

} // namespace quillet::service::orgs
