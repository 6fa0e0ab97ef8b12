/*
 * Serves the work-item list over HTTP. It reads the optional project and status filters from the
 * query and replies with the service's JSON.
 */
#include "catalog/catalog_controller.hpp"

#include "http/query_reader.hpp"
#include "http/reply.hpp"

namespace quillet::service::catalog {

namespace {
record_status status_of(const http::query_reader& q)
{
    // When the status parameter is absent, active items are listed.
    return q
        .choice<record_status>(
            "status",
            {{"active", record_status::active}, {"archived", record_status::archived}, {"all", record_status::all}})
        .value_or(record_status::active);
}
} // namespace

std::vector<http::route> catalog_routes(catalog_service& service)
{
    using http::access;
    using http::method;
    using http::reply;
    // The handlers capture the service by reference, so it must outlive the returned routes.
    auto& s = service;
    return {
        {method::get, "/work-items", access::signed_in,
         [&s](auto& ctx) {
             const http::query_reader q(ctx.req);
             reply(ctx, s.work_items(ctx.who(), q.id("project_id"), status_of(q)));
         }},
    };
}

} // namespace quillet::service::catalog
