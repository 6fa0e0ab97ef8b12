/*
 * Serves budget status as one GET route for signed-in callers. It passes the caller, the project
 * id from the path and the optional "on" date to budget_service::status.
 */
#include "budgets/budget_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::budgets {

std::vector<http::route> budget_routes(budget_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    return {
        {method::get, "/projects/{id}/budget-status", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             http::reply(ctx, s.status(ctx.who(), ctx.param(0), q.date("on")));
         },
         http::body_kind::none, "projects"},
    };
}

} // namespace quillet::service::budgets
