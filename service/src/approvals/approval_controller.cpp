#include "approvals/approval_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::approvals {

std::vector<http::route> approval_routes(approval_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    return {
        {method::get, "/approvals", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             const auto status = q.template choice<std::optional<std::string>>(
                 "status", {{"pending", "pending"}, {"approved", "approved"}, {"rejected", "rejected"}, {"all", {}}});
             const approval_query query{status.value_or(std::nullopt), q.id("user_id"), q.date("from"), q.date("to")};
             http::reply(ctx, s.list(ctx.who(), query));
         }},
    };
}

} // namespace quillet::service::approvals
