/*
 * Describes the time-entries resource: a route factory that builds one shared service on the
 * context's pool and clock, and a seed step paired with auth, catalog and projects.
 */
#include "app/resource.hpp"
#include "time_entries/time_entry_controller.hpp"
#include "time_entries/time_entry_seed.hpp"

namespace quillet::service::time_entries {

resource describe_resource()
{
    return {"time_entries",
            [](const resource_context& ctx) {
                return owning_routes(std::make_shared<time_entry_service>(ctx.pool, ctx.time), time_entry_routes);
            },
            {add_seed_records, {"auth", "catalog", "projects"}}};
}

} // namespace quillet::service::time_entries
