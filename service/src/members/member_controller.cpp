/*
 * Builds the two members routes. Each handler reads the request and passes the signed-in caller to
 * member_service, then replies with the JSON the service returns.
 */
#include "members/member_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::members {

std::vector<http::route> member_routes(member_service& service)
{
    using http::access;
    using http::method;
    // The handlers capture the service by reference, so it must outlive the returned routes.
    auto& s = service;
    return {
        {method::get, "/members", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             // The status query accepts "active", "inactive" or "all", and a request without it
             // lists every member. The second route passes its {id} path segment as ctx.param(0).
             const auto which = q.choice<member_status>("status", {{"active", member_status::active},
                                                                   {"inactive", member_status::inactive},
                                                                   {"all", member_status::all}})
                                    .value_or(member_status::all);
             http::reply(ctx, s.list(ctx.who(), which));
         }},
        {method::get, "/members/{id}/daily-targets", access::signed_in,
         [&s](auto& ctx) { http::reply(ctx, s.daily_targets(ctx.who(), ctx.param(0))); }, http::body_kind::none,
         "member_daily_targets"},
    };
}

} // namespace quillet::service::members
