#include "orgs/org_controller.hpp"

#include "http/json_body.hpp"

namespace quillet::service::orgs {

std::vector<http::route> org_routes(org_service& service)
{
    using http::access;
    using http::method;
    auto reply = [](http::request_context& ctx, const nlohmann::json& body) {
        http::send_json(ctx.res, 200, body.dump());
    };
    return {
        {method::get, "/orgs/me", access::signed_in,
         [&service, reply](auto& ctx) { reply(ctx, service.settings(ctx.who())); }},
        {method::patch, "/orgs/me", access::admin,
         [&service, reply](auto& ctx) {
             reply(ctx, service.update_settings(ctx.who(), http::parse_json_object(ctx.req.body)));
         }},
        {method::put, "/orgs/me/currencies", access::admin,
         [&service, reply](auto& ctx) {
             reply(ctx, service.update_currencies(ctx.who(), http::parse_json_object(ctx.req.body)));
         }},
        {method::get, "/orgs/me/features", access::signed_in,
         [&service, reply](auto& ctx) { reply(ctx, service.features(ctx.who())); }},
        {method::patch, "/orgs/me/features", access::admin,
         [&service, reply](auto& ctx) {
             reply(ctx, service.update_features(ctx.who(), http::parse_json_object(ctx.req.body)));
         }},
    };
}

} // namespace quillet::service::orgs
