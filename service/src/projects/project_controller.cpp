#include "projects/project_controller.hpp"

#include "http/compression.hpp"
#include "http/query_reader.hpp"
#include "http/reply.hpp"

#include <algorithm>
#include <string_view>

namespace quillet::service::projects {

namespace {
// The comma-separated items of a header, trimmed.
std::vector<std::string_view> header_items(std::string_view value)
{
    std::vector<std::string_view> items;
    while (!value.empty()) {
        const auto comma = value.find(',');
        auto item = value.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (!item.empty())
            items.push_back(item);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return items;
}

// If-None-Match names the validator (weakly compared, as for a GET) or "*".
bool client_has(const httplib::Request& req, const std::string& etag)
{
    const auto opaque = [](std::string_view tag) { return tag.rfind("W/", 0) == 0 ? tag.substr(2) : tag; };
    const auto header = req.get_header_value("If-None-Match");
    for (const auto item : header_items(header)) {
        if (item == "*" || opaque(item) == opaque(etag))
            return true;
    }
    return false;
}

} // namespace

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
             const auto answer =
                 s.list(ctx.who(), which, mine, [&](const std::string& etag) { return client_has(ctx.req, etag); });
             // The browser keeps the list and asks again with its validator; the answer depends on the
             // caller, so no shared cache may keep it.
             ctx.res.set_header("ETag", answer.etag);
             ctx.res.set_header("Cache-Control", "private, no-cache");
             ctx.res.set_header("Vary", "Authorization, Accept-Encoding");
             if (!answer.body) {
                 ctx.res.status = 304;
                 return;
             }
             ctx.res.status = 200;
             const auto* gzipped = answer.body->gzipped();
             if (gzipped && http::choose_encoding(ctx.req.get_header_value("Accept-Encoding"), true, false) ==
                                http::content_encoding::gzip) {
                 ctx.res.set_header("Content-Encoding", "gzip");
                 ctx.res.set_content(*gzipped, "application/json; charset=utf-8");
             } else {
                 ctx.res.set_content(answer.body->text(), "application/json; charset=utf-8");
             }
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
