#include "time_entries/time_entry_controller.hpp"

#include "http/json_body.hpp"

namespace quillet::service::time_entries {

namespace {
void reply(http::request_context& ctx, const nlohmann::json& body)
{
    http::send_json(ctx.res, 200, body.dump());
}
void reply_created(http::request_context& ctx, const created_entry& created)
{
    http::send_json(ctx.res, created.replayed ? 200 : 201, created.entry.dump());
}
} // namespace

std::vector<http::route> time_entry_routes(time_entry_service& service)
{
    using http::access;
    using http::method;
    auto& s = service;
    // The timer paths are declared before "/time-entries/{id}" so they are never read as an id.
    return {
        {method::get, "/time-entries", access::signed_in,
         [&s](auto& ctx) {
             const auto& q = ctx.req;
             reply(ctx, s.list(ctx.who(), {q.get_param_value("from"), q.get_param_value("to"),
                                           q.get_param_value("user_id"), q.get_param_value("project_id")}));
         }},
        {method::post, "/time-entries", access::signed_in,
         [&s](auto& ctx) { reply_created(ctx, s.create(ctx.who(), http::parse_json_object(ctx.req.body))); }},
        {method::post, "/time-entries/timer/start", access::signed_in,
         [&s](auto& ctx) { reply_created(ctx, s.start_timer(ctx.who(), http::parse_json_object(ctx.req.body))); }},
        {method::post, "/time-entries/timer/stop", access::signed_in,
         [&s](auto& ctx) {
             // Older clients send no body at all.
             const auto body = ctx.req.body.empty() ? nlohmann::json::object() : http::parse_json_object(ctx.req.body);
             reply(ctx, s.stop_timer(ctx.who(), body));
         }},
        {method::get, "/time-entries/timer/current", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.current_timer(ctx.who())); }},
        {method::get, "/time-entries/recent", access::signed_in, [&s](auto& ctx) { reply(ctx, s.recent(ctx.who())); }},
        {method::patch, "/time-entries/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.update(ctx.who(), ctx.param(0), http::parse_json_object(ctx.req.body))); }},
        {method::del, "/time-entries/{id}", access::signed_in,
         [&s](auto& ctx) {
             s.remove(ctx.who(), ctx.param(0));
             http::send_no_content(ctx.res);
         }},
    };
}

} // namespace quillet::service::time_entries
