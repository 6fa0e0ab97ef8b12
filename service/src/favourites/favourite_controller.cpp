/*
 * Builds the favourites HTTP routes. Each one is open only to signed-in callers, decodes a JSON
 * body where the route expects one, and passes the caller to the shared favourite_service. The
 * lambdas capture the service by reference, so it must outlive the returned routes.
 */
#include "favourites/favourite_controller.hpp"

#include "http/reply.hpp"

namespace quillet::service::favourites {

std::vector<http::route> favourite_routes(favourite_service& service)
{
    using http::access;
    using http::method;
    using http::reply;
    auto& s = service;
    return {
        {method::get, "/favourites", access::signed_in, [&s](auto& ctx) { reply(ctx, s.list(ctx.who())); }},
        {method::post, "/favourites", access::signed_in,
         [&s](auto& ctx) {
             // The body is decoded through the matching from_json overload, so a malformed body
             // throws before the service is called.
             http::reply_created(ctx, s.create(ctx.who(), ctx.body().template get<favourite_request>()));
         },
         http::body_kind::json_object},
        {method::post, "/favourites/reorder", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.reorder(ctx.who(), ctx.body().template get<favourite_order>())); },
         http::body_kind::json_object},
        {method::patch, "/favourites/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.rename(ctx.who(), ctx.param(0), ctx.body().template get<favourite_label>())); },
         http::body_kind::json_object, "favourites"},
        {method::del, "/favourites/{id}", access::signed_in,
         [&s](auto& ctx) {
             s.remove(ctx.who(), ctx.param(0));
             // A delete answers 204 with no body rather than returning the removed favourite.
             http::reply_no_content(ctx);
         },
         http::body_kind::none, "favourites"},
    };
}

} // namespace quillet::service::favourites
