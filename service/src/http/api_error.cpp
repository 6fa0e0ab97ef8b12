/*
 * Builds api_errors for the common HTTP statuses and writes JSON answers, including errors. Every
 * answer is sent with Cache-Control no-store.
 */
#include "http/api_error.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::http {

api_error bad_request(std::string code, std::string message)
{
    return api_error(400, std::move(code), std::move(message));
}
api_error unauthorised(std::string message)
{
    return api_error(401, "unauthorized", std::move(message));
}
api_error forbidden(std::string message)
{
    return api_error(403, "forbidden", std::move(message));
}
api_error not_found(std::string message)
{
    return api_error(404, "not_found", std::move(message));
}

void render_error(httplib::Response& res, const api_error& error)
{
    const nlohmann::json body = {
        {"error", error.readable_error ? error.message : error.code},
        {"message", error.message},
        {"code", error.code},
    };
    send_json(res, error.status, body.dump());
}

void send_json(httplib::Response& res, int status, const std::string& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json; charset=utf-8");
}

void send_no_content(httplib::Response& res)
{
    res.status = 204;
    // The body is cleared because a 204 answer carries none.
    res.body.clear();
    res.set_header("Cache-Control", "no-store");
}

} // namespace quillet::service::http
