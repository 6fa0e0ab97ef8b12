/*
 * Registers the favourites resource. Its routes own a favourite_service built from the pool and
 * clock, and its seed step is listed with the auth, catalog and projects resources, whose seeded
 * names it looks up.
 */
#include "app/resource.hpp"
#include "favourites/favourite_controller.hpp"
#include "favourites/favourite_seed.hpp"

namespace quillet::service::favourites {

resource describe_resource()
{
    return {"favourites",
            [](const resource_context& ctx) {
                return owning_routes(std::make_shared<favourite_service>(ctx.pool, ctx.time), favourite_routes);
            },
            {add_seed_records, {"auth", "catalog", "projects"}}};
}

} // namespace quillet::service::favourites
