#include "allocations/allocation_controller.hpp"
#include "app/resource.hpp"
#include "catalog/catalog_seed.hpp"

namespace quillet::service::allocations {

resource describe_resource()
{
    // The studio's extra structure is mostly allocations on the seeded projects, and it leaves the
    // seeded templates as they were saved.
    return {"allocations",
            [](const resource_context& ctx) {
                return owning_routes(std::make_shared<allocation_service>(ctx.pool), allocation_routes);
            },
            {catalog::add_demo_structure, {"catalog", "projects", "project_templates"}}};
}

} // namespace quillet::service::allocations
