/*
 * Maps the activity and entry-type HTTP endpoints onto activity_service calls, and every route is
 * open only to signed-in callers. Each handler passes the caller from ctx.who(), the path id from
 * ctx.param(0) and, where a JSON object body is declared, the body, then replies with the
 * service's JSON; the two creates reply through reply_created. DELETE and POST .../unarchive both
 * go to the archive setters, with true and false, so no route removes a record. Handlers capture
 * the service by reference, so it must outlive the returned routes.
 */
#include "activities/activity_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::activities {

namespace {
// Reads the `status` query parameter as active, archived or all; when choice yields no value the
// listing falls back to active records, so GET /tasks with no query lists only unarchived
// activities.
record_status status_of(const http::query_reader& q)
{
    return q
        .choice<record_status>(
            "status",
            {{"active", record_status::active}, {"archived", record_status::archived}, {"all", record_status::all}})
        .value_or(record_status::active);
}
} // namespace

std::vector<http::route> activity_routes(activity_service& service)
{
    using http::access;
    using http::body_kind;
    using http::method;
    using http::reply;
    auto& s = service;
    return {
        {method::get, "/tasks", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.list(ctx.who(), status_of(http::query_reader(ctx.req)))); }},
        {method::post, "/tasks", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.create(ctx.who(), ctx.body())); }, body_kind::json_object},
        {method::patch, "/tasks/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.update(ctx.who(), ctx.param(0), ctx.body())); }, body_kind::json_object,
         "tasks"},
        {method::del, "/tasks/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.set_archived(ctx.who(), ctx.param(0), true)); }, body_kind::none, "tasks"},
        {method::post, "/tasks/{id}/unarchive", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.set_archived(ctx.who(), ctx.param(0), false)); }, body_kind::none, "tasks"},
        {method::get, "/entry-types", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.entry_types(ctx.who(), status_of(http::query_reader(ctx.req)))); }},
        {method::post, "/entry-types", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.create_entry_type(ctx.who(), ctx.body())); },
         body_kind::json_object},
        {method::patch, "/entry-types/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.update_entry_type(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "entry_types"},
        {method::del, "/entry-types/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.set_entry_type_archived(ctx.who(), ctx.param(0), true)); }, body_kind::none,
         "entry_types"},
        {method::post, "/entry-types/{id}/unarchive", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.set_entry_type_archived(ctx.who(), ctx.param(0), false)); }, body_kind::none,
         "entry_types"},
    };
}

} // namespace quillet::service::activities
