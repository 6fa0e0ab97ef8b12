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
             const auto which = q.choice<project_status>("status", {{"active", project_status::active},
                                                                    {"archived", project_status::archived},
                                                                    {"all", project_status::all}})
                                    .value_or(project_status::active);
             const bool mine = q.flag("mine").value_or(false) || q.flag("assigned_only").value_or(false);
             reply(ctx, s.list(ctx.who(), which, mine));
         }},
        {method::get, "/projects/{id}", access::signed_in,
         [&s](auto& ctx) { reply(ctx, s.get(ctx.who(), ctx.param(0))); }, http::body_kind::none, "projects"},
    };
}

} // namespace quillet::service::projects
