/*
 * Registers the projects resource: a project_service over the context's pool and time serves
 * project_routes, and add_seed_records is listed with orgs, auth and catalog.
 */
#include "app/resource.hpp"
#include "projects/project_controller.hpp"
#include "projects/project_seed.hpp"

namespace quillet::service::projects {

resource describe_resource()
{
    return {"projects",
            [](const resource_context& ctx) {
                return owning_routes(std::make_shared<project_service>(ctx.pool, ctx.time), project_routes);
            },
            {add_seed_records, {"orgs", "auth", "catalog"}}};
}

} // namespace quillet::service::projects
