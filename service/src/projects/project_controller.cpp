#include "projects/project_controller.hpp"

namespace quillet::service::projects {

std::vector<http::route> project_routes(project_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    return {
        {method::get, "/projects", access::signed_in,
         [&s](auto& ctx) {
             const bool mine =
                 ctx.req.get_param_value("mine") == "true" || ctx.req.get_param_value("assigned_only") == "true";
             http::send_json(ctx.res, 200, s.list(ctx.who(), ctx.req.get_param_value("status"), mine).dump());
         }},
        {method::get, "/projects/{id}", access::signed_in,
         [&s](auto& ctx) { http::send_json(ctx.res, 200, s.get(ctx.who(), ctx.param(0)).dump()); }},
    };
}

} // namespace quillet::service::projects
