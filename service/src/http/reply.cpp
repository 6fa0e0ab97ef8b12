#include "http/reply.hpp"

namespace quillet::service::http {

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

} // namespace quillet::service::http
