#include "approvals/approval_controller.hpp"

namespace quillet::service::approvals {

std::vector<http::route> approval_routes(approval_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    return {
        {method::get, "/approvals", access::signed_in,
         [&s](auto& ctx) {
             const auto& q = ctx.req;
             const approval_query query{q.get_param_value("status"), q.get_param_value("user_id"),
                                        q.get_param_value("from"), q.get_param_value("to")};
             http::send_json(ctx.res, 200, s.list(ctx.who(), query).dump());
         }},
    };
}

} // namespace quillet::service::approvals
