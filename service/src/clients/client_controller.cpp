/*
 * Maps the client list and client creation onto service calls. The POST route accepts only a JSON
 * object body and answers with a created reply.
 */
#include "clients/client_controller.hpp"

#include "http/reply.hpp"

namespace quillet::service::clients {

std::vector<http::route> client_routes(client_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    return {
        {method::get, "/clients", access::signed_in, [&s](auto& ctx) { http::reply(ctx, s.list(ctx.who())); }},
        {method::post, "/clients", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.create(ctx.who(), ctx.body().template get<new_client>())); },
         http::body_kind::json_object},
    };
}

} // namespace quillet::service::clients
