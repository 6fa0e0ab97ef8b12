#pragma once

#include "http/router.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::http {

// Every JSON answer of a handler goes through these, so headers and statuses are set in one place.
void reply(request_context& ctx, const nlohmann::json& body, int status = 200);
void reply_created(request_context& ctx, const nlohmann::json& body);
void reply_no_content(request_context& ctx);

} // namespace quillet::service::http
