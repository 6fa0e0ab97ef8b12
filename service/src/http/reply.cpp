/*
 * Writes handlers' JSON answers and the kept answers that back conditional GETs. reply_kept sets
 * the validator and caching headers first. It then sends either a bodiless 304 or a 200, using the
 * stored gzip copy when the client's Accept-Encoding favours gzip and the stored text otherwise.
 */
#include "http/reply.hpp"

#include "http/compression.hpp"

#include <string_view>
#include <vector>

namespace quillet::service::http {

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
        // With no comma left the loop ends after this item; empty items, as from ",," or a
        // trailing comma, are dropped.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return items;
}
} // namespace

void reply(request_context& ctx, const nlohmann::json& body, int status)
{
    send_json(ctx.res, status, body.dump());
}

void reply_created(request_context& ctx, const nlohmann::json& body)
{
    reply(ctx, body, 201);
}

void reply_no_content(request_context& ctx)
{
    send_no_content(ctx.res);
}

bool client_has(const httplib::Request& req, const std::string& etag)
{
    // A "W/" prefix is ignored on both sides, so W/"abc" matches "abc".
    const auto opaque = [](std::string_view tag) { return tag.rfind("W/", 0) == 0 ? tag.substr(2) : tag; };
    const auto header = req.get_header_value("If-None-Match");
    // A request without If-None-Match yields no items and so false.
    for (const auto item : header_items(header)) {
        if (item == "*" || opaque(item) == opaque(etag))
            return true;
    }
    return false;
}

void reply_kept(request_context& ctx, const kept_answer& answer)
{
    // The browser keeps the answer and asks again with its validator.
    ctx.res.set_header("ETag", answer.etag);
    ctx.res.set_header("Cache-Control", "private, no-cache");
    // The body may be gzip and differs per caller, so caches must key on both headers.
    ctx.res.set_header("Vary", "Authorization, Accept-Encoding");
    // A kept_answer without a body stands for the client's copy being current, so no content is
    // set.
    if (!answer.body) {
        ctx.res.status = 304;
        return;
    }
    ctx.res.status = 200;
    const auto* gzipped = answer.body->gzipped();
    if (gzipped &&
        choose_encoding(ctx.req.get_header_value("Accept-Encoding"), true, false) == content_encoding::gzip) {
        ctx.res.set_header("Content-Encoding", "gzip");
        ctx.res.set_content(*gzipped, "application/json; charset=utf-8");
    } else {
        ctx.res.set_content(answer.body->text(), "application/json; charset=utf-8");
    }
}

} // namespace quillet::service::http
