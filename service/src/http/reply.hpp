#pragma once

#include "http/answer_cache.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::service::http {

// Every JSON answer of a handler goes through these, so headers and statuses are set in one place.
void reply(request_context& ctx, const nlohmann::json& body, int status = 200);
void reply_created(request_context& ctx, const nlohmann::json& body);
void reply_no_content(request_context& ctx);

// Whether the request's If-None-Match names `etag` (weakly compared, as for a GET) or is "*".
bool client_has(const httplib::Request& req, const std::string& etag);
// A kept answer: 304 without a body when the client's copy is current, else the text, in gzip when
// the client accepts it. The answer depends on the caller, so no shared cache may keep it.
void reply_kept(request_context& ctx, const kept_answer& answer);

} // namespace quillet::service::http
