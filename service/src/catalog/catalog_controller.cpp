#include "catalog/catalog_controller.hpp"

namespace quillet::service::catalog {

std::vector<http::route> catalog_routes(catalog_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    auto reply = [](http::request_context& ctx, const nlohmann::json& body) {
        http::send_json(ctx.res, 200, body.dump());
    };
    return {
        {method::get, "/phases", access::signed_in, [&s, reply](auto& ctx) { reply(ctx, s.phases(ctx.who())); }},
        {method::get, "/tasks", access::signed_in,
         [&s, reply](auto& ctx) { reply(ctx, s.activities(ctx.who(), ctx.req.get_param_value("status"))); }},
        {method::get, "/task-assignments", access::signed_in,
         [&s, reply](auto& ctx) { reply(ctx, s.own_task_assignments(ctx.who())); }},
        {method::get, "/work-items", access::signed_in,
         [&s, reply](auto& ctx) {
             reply(ctx,
                   s.work_items(ctx.who(), ctx.req.get_param_value("project_id"), ctx.req.get_param_value("status")));
         }},
    };
}

} // namespace quillet::service::catalog
