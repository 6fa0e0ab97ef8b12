/*
 * Builds the HTTP route table for activity and people allocations. Each route passes the signed-in
 * caller, the path's `{id}` and, for POST and PATCH, the JSON object body to one
 * allocation_service method, then writes its result. Creates answer as created, deletes as no
 * content, and the rest as plain replies. Errors thrown by the service skip the reply call.
 */
#include "allocations/allocation_controller.hpp"

#include "http/reply.hpp"

namespace quillet::service::allocations {

std::vector<http::route> allocation_routes(allocation_service& service)
{
    using http::access;
    using http::body_kind;
    using http::method;
    using http::reply;
    // The lambdas capture the service by reference, so it must outlive the returned routes.
    auto& s = service;
    // Listing and adding are nested under a project, while patching and deleting address an
    // allocation by its own id alone.
    return {
        {method::get, "/task-assignments", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.own_task_assignments(ctx.who())); }},
        {method::get, "/projects/{id}/task-assignments", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.task_assignments(ctx.who(), ctx.param(0))); }, body_kind::none, "projects"},
        {method::post, "/projects/{id}/task-assignments", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.add_task_assignment(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "projects"},
        {method::patch, "/task-assignments/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.update_task_assignment(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "task_assignments"},
        {method::del, "/task-assignments/{id}", access::signed_in,
         [&s](auto& ctx) {
             // The removal returns nothing, so the empty reply is sent only after it completes
             // without throwing.
             s.remove_task_assignment(ctx.who(), ctx.param(0));
             http::reply_no_content(ctx);
         },
         body_kind::none, "task_assignments"},
        {method::get, "/projects/{id}/user-assignments", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.user_assignments(ctx.who(), ctx.param(0))); }, body_kind::none, "projects"},
        {method::post, "/projects/{id}/user-assignments", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.add_user_assignment(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "projects"},
        {method::patch, "/user-assignments/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.update_user_assignment(ctx.who(), ctx.param(0), ctx.body())); },
         body_kind::json_object, "user_assignments"},
        {method::del, "/user-assignments/{id}", access::signed_in,
         [&s](auto& ctx) {
             s.remove_user_assignment(ctx.who(), ctx.param(0));
             http::reply_no_content(ctx);
         },
         body_kind::none, "user_assignments"},
    };
}

} // namespace quillet::service::allocations
