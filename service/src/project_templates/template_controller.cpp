/*
 * Builds the HTTP routes for project templates, each a thin lambda that reads the path, query or
 * body from the request context and hands it to one `template_service` call. The handlers only
 * pick the response status; validation, permissions and storage happen in the service. Every route
 * is open to any signed-in caller, so role checks rest with the service.
 */
#include "project_templates/template_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::project_templates {

std::vector<http::route> template_routes(template_service& service)
{
    using http::access;
    using http::method;
    using http::reply;
    // The handlers capture the service by reference, so it must outlive the returned routes.
    auto& s = service;
    return {
        {method::get, "/project-templates", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             // When no `status` is given the list shows active templates only.
             const auto which = q.choice<template_status>("status", {{"active", template_status::active},
                                                                     {"archived", template_status::archived},
                                                                     {"all", template_status::all}})
                                    .value_or(template_status::active);
             reply(ctx, s.list(ctx.who(), which));
         }},
        {method::post, "/project-templates", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.create(ctx.who(), ctx.body())); }, http::body_kind::json_object},
        {method::del, "/project-templates/{id}", access::signed_in,
         [&s](auto& ctx) {
             s.archive(ctx.who(), ctx.param(0));
             http::reply_no_content(ctx);
         },
         http::body_kind::none, "project_templates"},
        {method::post, "/project-templates/from-project/{id}", access::signed_in,
         [&s](auto& ctx) { http::reply_created(ctx, s.from_project(ctx.who(), ctx.param(0), ctx.body())); },
         http::body_kind::json_object, "projects"},
        {method::post, "/project-templates/{id}/instantiate", access::signed_in,
         [&s](auto& ctx) {
             auto made = s.instantiate(ctx.who(), ctx.param(0), ctx.body());
             // A first instantiation answers 201; a replay of the same idempotency key with the
             // same request answers 200 with the earlier project.
             reply(ctx, made.project, made.created ? 201 : 200);
         },
         http::body_kind::json_object, "project_templates"},
    };
}

} // namespace quillet::service::project_templates
