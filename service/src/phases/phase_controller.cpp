/*
 * Maps the phase HTTP routes onto phase_service calls. Catalogue phases live under /phases, a
 * project's phases and commercial scopes under /projects/{id}, and client terms under
 * /clients/{id}/commercial-terms. Every route requires a signed-in caller and passes ctx.who(), so
 * the service works within that caller's scope. Creating routes reply with created, removal with
 * no content, and the rest with the service result. Routes that read a body declare
 * body_kind::json_object.
 */
#include "phases/phase_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::phases {

namespace {
// When the status parameter is absent, only active phases are listed.
phase_status status_of(const http::query_reader& q)
{
    return q
        .choice<phase_status>(
            "status",
            {{"active", phase_status::active}, {"archived", phase_status::archived}, {"all", phase_status::all}})
        .value_or(phase_status::active);
}
} // namespace

// Routes carrying an {id} also carry a final string, "phases", "projects" or "clients", naming the
// resource that the id belongs to.
std::vector<http::route> phase_routes(phase_service& service)
{
    using http::access;
    using http::body_kind;
    using http::method;
    using http::reply;
    // Every lambda captures the service by reference, so the phase_service must outlive the
    // returned routes.
    auto& s = service;
    // DELETE /phases/{id} archives the phase through set_archived(true) and does not remove the
    // row. POST /phases/{id}/unarchive reverses it with false.
    return {
        {method::get, "/phases", access::signed_in, [&s](auto& ctx) { reply(ctx, s.picker_phases(ctx.who())); }},
        {method::get, "/phases/catalog", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.catalog(ctx.who(), status_of(http::query_reader(ctx.req)))); }},
        {method::post, "/phases", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.create(ctx.who(), ctx.body())); }, body_kind::json_object},
        {method::post, "/phases/reorder", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.reorder_catalog(ctx.who(), ctx.body())); }, body_kind::json_object},
        {method::patch, "/phases/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.rename(ctx.who(), ctx.param(0), ctx.body())); }, body_kind::json_object,
         "phases"},
        {method::del, "/phases/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.set_archived(ctx.who(), ctx.param(0), true)); }, body_kind::none, "phases"},
        {method::post, "/phases/{id}/unarchive", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.set_archived(ctx.who(), ctx.param(0), false)); }, body_kind::none, "phases"},
        {method::get, "/projects/{id}/phases", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.project_phases(ctx.who(), ctx.param(0))); }, body_kind::none, "projects"},
        {method::post, "/projects/{id}/phases", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.create_in_project(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "projects"},
        {method::post, "/projects/{id}/phases/reorder", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.reorder_project(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "projects"},
        {method::post, "/projects/{id}/phases/{phase_id}", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.add_to_project(ctx.who(), ctx.param(0), ctx.param(1))); },
         body_kind::none, "projects"},
        {method::del, "/projects/{id}/phases/{phase_id}", access::signed_in,
         [&s](auto& ctx) {
             // Removal has no result to return, so the route answers with an empty no-content
             // reply.
             s.remove_from_project(ctx.who(), ctx.param(0), ctx.param(1));
             http::reply_no_content(ctx);
         },
         body_kind::none, "projects"},
        {method::get, "/projects/{id}/commercial-scopes", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.scopes(ctx.who(), ctx.param(0))); }, body_kind::none, "projects"},
        {method::post, "/clients/{id}/commercial-terms", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.set_terms(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "clients"},
    };
}

} // namespace quillet::service::phases
