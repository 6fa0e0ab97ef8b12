#include "favourites/favourite_controller.hpp"

#include "http/json_body.hpp"

namespace quillet::service::favourites {

std::vector<http::route> favourite_routes(favourite_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    auto reply = [](http::request_context& ctx, int status, const nlohmann::json& body) {
        http::send_json(ctx.res, status, body.dump());
    };
    return {
        {method::get, "/favourites", access::signed_in, [&s, reply](auto& ctx) { reply(ctx, 200, s.list(ctx.who())); }},
        {method::post, "/favourites", access::signed_in,
         [&s, reply](auto& ctx) { reply(ctx, 201, s.create(ctx.who(), http::parse_json_object(ctx.req.body))); }},
        {method::post, "/favourites/reorder", access::signed_in,
         [&s, reply](auto& ctx) { reply(ctx, 200, s.reorder(ctx.who(), http::parse_json_object(ctx.req.body))); }},
        {method::patch, "/favourites/{id}", access::signed_in,
         [&s, reply](auto& ctx) {
             reply(ctx, 200, s.rename(ctx.who(), ctx.param(0), http::parse_json_object(ctx.req.body)));
         }},
        {method::del, "/favourites/{id}", access::signed_in,
         [&s](auto& ctx) {
             s.remove(ctx.who(), ctx.param(0));
             http::send_no_content(ctx.res);
         }},
    };
}

} // namespace quillet::service::favourites
