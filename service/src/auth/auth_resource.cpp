#include "app/resource.hpp"
#include "auth/auth_controller.hpp"

namespace quillet::service::auth {

// Sign-in is built by the server from its settings, because every other route authenticates
// through it; this resource only declares its routes.
resource describe_resource()
{
    return {"auth", [](const resource_context& ctx) { return auth_routes(ctx.sign_in); }};
}

} // namespace quillet::service::auth
