/*
 * Builds the signed-in time-entry HTTP routes. Each handler takes the caller from ctx.who(),
 * decodes the JSON body into a request type where there is one, passes both to time_entry_service
 * and replies with what the service returns. The lambdas capture the service by reference, so it
 * must outlive the returned routes.
 */
#include "time_entries/time_entry_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::time_entries {

namespace {
void reply_recorded(http::request_context& ctx, const created_entry& created)
{
    // A create or timer start that replays an earlier request under the same retry key answers
    // 200; a newly recorded entry answers 201.
    http::reply(ctx, created.entry, created.replayed ? 200 : 201);
}
} // namespace

std::vector<http::route> time_entry_routes(time_entry_service& service)
{
    using http::access;
    using http::method;
    using http::reply;
    auto& s = service;
    // The timer paths are declared before "/time-entries/{id}" so they are never read as an id.
    return {
        {method::get, "/time-entries", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             // The braces fill the filter argument by position, so from, to, user_id and
             // project_id must stay in the order of its fields. Each value comes from an optional
             // query parameter.
             reply(ctx, s.list(ctx.who(), {q.date("from"), q.date("to"), q.id("user_id"), q.id("project_id")}));
         }},
        {method::post, "/time-entries", access::signed_in,
         [&s](auto& ctx) { reply_recorded(ctx, s.create(ctx.who(), ctx.body().template get<create_request>())); },
         http::body_kind::json_object},
        {method::post, "/time-entries/timer/start", access::signed_in,
         [&s](auto& ctx) { reply_recorded(ctx, s.start_timer(ctx.who(), ctx.body().template get<start_request>())); },
         http::body_kind::json_object},
        {method::post, "/time-entries/timer/stop", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.stop_timer(ctx.who(), ctx.body().template get<stop_request>())); },
         http::body_kind::json_object_or_empty},
        {method::get, "/time-entries/timer/current", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.current_timer(ctx.who())); }},
        {method::get, "/time-entries/recent", access::signed_in, [&s](auto& ctx) { reply(ctx, s.recent(ctx.who())); }},
        {method::patch, "/time-entries/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.update(ctx.who(), ctx.param(0), ctx.body().template get<entry_changes>())); },
         http::body_kind::json_object, "time_entries"},
        {method::del, "/time-entries/{id}", access::signed_in,
         [&s](auto& ctx) {
             s.remove(ctx.who(), ctx.param(0));
             // The entry is removed before the reply is sent, and the answer carries no content.
             http::reply_no_content(ctx);
         },
         http::body_kind::none, "time_entries"},
    };
}

} // namespace quillet::service::time_entries
