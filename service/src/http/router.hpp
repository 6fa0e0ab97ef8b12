#pragma once

#include "http/api_error.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::http {

enum class method {
    get,
    post,
    put,
    patch,
    del
};
enum class access {
    anyone,
    signed_in,
    admin
};

// Who is calling, taken from a verified access token and checked against the stored membership.
struct principal {
    std::string user_id;
    std::string org_id;
    std::string role;
    std::string session_id;
};

struct request_context {
    const httplib::Request& req;
    httplib::Response& res;
    std::optional<principal> caller;

    // The `index`-th `{…}` segment of the route pattern, already URL-decoded.
    std::string param(std::size_t index) const { return req.matches[index + 1].str(); }
    const principal& who() const { return *caller; }
};

struct route {
    method verb;
    std::string pattern; // below "/api", with `{name}` for one path segment
    access rule;
    std::function<void(request_context&)> run;
};

// Turns a bearer token into a principal, or throws api_error 401.
using authenticator = std::function<principal(const std::string& bearer_token)>;

// Registers declared routes on the server; the registered handlers keep their own copies, so the
// router itself may go away once routes are added. Each handler runs with its caller resolved, and any
// api_error (or unexpected exception) it throws becomes the error envelope.
class router {
public:
    router(httplib::Server& server, authenticator authenticate);
    void add(const std::vector<route>& routes);
    // Answers every other "/api" request with a 404 envelope; call after all add().
    void finish();

private:
    httplib::Server& m_server;
    authenticator m_authenticate;
};

std::optional<std::string> bearer_token(const httplib::Request& req);

} // namespace quillet::service::http
