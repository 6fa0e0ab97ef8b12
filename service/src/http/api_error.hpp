#pragma once

#include <httplib.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace quillet::service::http {

// The one error a handler raises. It becomes `{ "error", "message", "code" }` with `status`.
struct api_error : std::runtime_error {
    api_error(int status, std::string code, std::string message)
        : std::runtime_error(message), status(status), code(std::move(code)), message(std::move(message))
    {
    }

    // Some callers show the `error` text itself (the desktop code exchange), so those errors carry
    // the human message there instead of the machine code.
    api_error& with_readable_error()
    {
        readable_error = true;
        return *this;
    }

    int status;
    std::string code;
    std::string message;
    bool readable_error = false;
};

api_error bad_request(std::string code, std::string message);
api_error unauthorised(std::string message = "Authentication required.");
api_error forbidden(std::string message = "You do not have permission to do this.");
api_error not_found(std::string message = "Not found.");

void render_error(httplib::Response& res, const api_error& error);
void send_json(httplib::Response& res, int status, const std::string& body);
void send_no_content(httplib::Response& res);

} // namespace quillet::service::http
