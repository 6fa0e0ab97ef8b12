/*
 * Maps the organisation settings, currencies and features endpoints to org_service. Any signed-in
 * caller may read them, but only admins may change them. Changes require a JSON object body, which
 * is decoded into the matching update type before the service is called.
 */
#include "orgs/org_controller.hpp"

#include "http/reply.hpp"

namespace quillet::service::orgs {

std::vector<http::route> org_routes(org_service& service)
{
    using http::access;
    using http::method;
    using http::reply;
    // The handlers capture the service by reference, so it must outlive the routes.
    auto& s = service;
    // get<T>() reaches the from_json overloads for each update type in org_json, so a malformed
    // body throws bad_request before the service runs. The `template` keyword is needed because
    // ctx is a generic lambda parameter.
    return {
        {method::get, "/orgs/me", access::signed_in, [&s](auto& ctx) { reply(ctx, s.settings(ctx.who())); }},
        {method::patch, "/orgs/me", access::admin,
         [&s](auto& ctx) { reply(ctx, s.update_settings(ctx.who(), ctx.body().template get<settings_update>())); },
         http::body_kind::json_object},
        {method::put, "/orgs/me/currencies", access::admin,
         [&s](auto& ctx) { reply(ctx, s.update_currencies(ctx.who(), ctx.body().template get<currencies_update>())); },
         http::body_kind::json_object},
        {method::get, "/orgs/me/features", access::signed_in, [&s](auto& ctx) { reply(ctx, s.features(ctx.who())); }},
        {method::patch, "/orgs/me/features", access::admin,
         [&s](auto& ctx) { reply(ctx, s.update_features(ctx.who(), ctx.body().template get<features_update>())); },
         http::body_kind::json_object},
    };
}

} // namespace quillet::service::orgs
