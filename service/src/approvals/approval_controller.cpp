/*
 * Maps the approvals HTTP paths onto approval_service calls. It lists weeks with query filters and
 * checks validators the client already holds, submits a week by its first day, and approves or
 * rejects by id. Every handler captures the service by reference, so the service must outlive the
 * returned routes.
 */
#include "approvals/approval_controller.hpp"

#include "approvals/approval_json.hpp"
#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::approvals {

std::vector<http::route> approval_routes(approval_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    // decide builds one handler per decision. Approve and reject share the id, caller and note
    // handling and differ only in the captured choice.
    const auto decide = [&s](decision choice) {
        return [&s, choice](http::request_context& ctx) {
            http::reply(ctx, s.decide(ctx.who(), ctx.param(0), choice, decision_note(ctx.body())));
        };
    };
    return {
        {method::get, "/approvals", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             // The all option maps to an empty inner value. value_or(std::nullopt) then flattens
             // both an absent parameter and all into no status filter.
             const auto status = q.template choice<std::optional<std::string>>(
                 "status", {{"pending", "pending"}, {"approved", "approved"}, {"rejected", "rejected"}, {"all", {}}});
             const approval_query query{status.value_or(std::nullopt), q.id("user_id"), q.date("from"), q.date("to")};
             // The lambda lets the service ask whether the request already carries a given
             // validator, so a match is answered without building the text.
             http::reply_kept(ctx, s.list(ctx.who(), query,
                                          [&](const std::string& etag) { return http::client_has(ctx.req, etag); }));
         }},
        {method::post, "/approvals/weeks/{week_start}/submit", access::signed_in,
         [&s](auto& ctx) { http::reply(ctx, s.submit(ctx.who(), ctx.param(0))); }},
        {method::post, "/approvals/{id}/approve", access::signed_in, decide(decision::approve),
         http::body_kind::json_object_or_empty, "timesheet_approvals"},
        {method::post, "/approvals/{id}/reject", access::signed_in, decide(decision::reject),
         http::body_kind::json_object_or_empty, "timesheet_approvals"},
    };
}

} // namespace quillet::service::approvals
