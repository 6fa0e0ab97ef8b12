/*
 * Maps the project HTTP endpoints to project_service calls, and every route needs a signed-in
 * caller. Each handler passes ctx.who() as the caller and the {id} path segment as ctx.param(0).
 * The reply helper picks the answer: created for the manual create, no content for archive. The
 * lambdas capture the service by reference, so it must outlive the returned routes.
 */
#include "projects/project_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::projects {

std::vector<http::route> project_routes(project_service& service)
{
    using http::access;
    using http::method;
    using http::reply;
    auto& s = service;
    return {
        {method::get, "/projects", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             // A missing status lists active projects.
             const auto which = q.choice<project_status>("status", {{"active", project_status::active},
                                                                    {"archived", project_status::archived},
                                                                    {"all", project_status::all}})
                                    .value_or(project_status::active);
             // Either `mine` or `assigned_only` turns on the filter; both default to false.
             const bool mine = q.flag("mine").value_or(false) || q.flag("assigned_only").value_or(false);
             // The service gets a predicate that asks whether the request already holds a given
             // ETag.
             http::reply_kept(ctx, s.list(ctx.who(), which, mine,
                                          [&](const std::string& etag) { return http::client_has(ctx.req, etag); }));
         }},
        {method::post, "/projects/manual", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.create_manual(ctx.who(), ctx.body())); },
         http::body_kind::json_object},
        {method::get, "/projects/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.get(ctx.who(), ctx.param(0))); }, http::body_kind::none, "projects"},
        {method::patch, "/projects/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.update(ctx.who(), ctx.param(0), ctx.body())); }, http::body_kind::json_object,
         "projects"},
        {method::del, "/projects/{id}", access::signed_in,
         [&s](auto& ctx) {
             // DELETE archives the project rather than removing it, and answers with no body.
             s.archive(ctx.who(), ctx.param(0));
             http::reply_no_content(ctx);
         },
         http::body_kind::none, "projects"},
        {method::post, "/projects/{id}/unarchive", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.unarchive(ctx.who(), ctx.param(0))); }, http::body_kind::none, "projects"},
        {method::get, "/projects/{id}/dashboard", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.dashboard(ctx.who(), ctx.param(0))); }, http::body_kind::none, "projects"},
    };
}

} // namespace quillet::service::projects
