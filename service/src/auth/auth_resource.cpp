#include "app/resource.hpp"
#include "auth/auth_controller.hpp"
#include "auth/auth_seed.hpp"

namespace quillet::service::auth {

// Sign-in is built by the server from its settings, because every other route authenticates
// through it; this resource declares its routes and seeds the people.
resource describe_resource()
{
    return {"auth", [](const resource_context& ctx) { return auth_routes(ctx.sign_in); }, {add_seed_records, {"orgs"}}};
}

} // namespace quillet::service::auth
