#pragma once

#include "auth/principal.hpp"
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
    anyone, // public by design: sign-in and its hand-offs
    signed_in,
    admin
};
// What a route reads from the request body. The router reads JSON bodies itself, so a malformed
// one is refused with the same envelope on every route.
enum class body_kind {
    none,
    json_object,
    json_object_or_empty // older clients send no body at all
};

struct request_context {
    const httplib::Request& req;
    httplib::Response& res;
    std::optional<auth::principal> caller;
    nlohmann::json parsed_body = nlohmann::json::object();

    // The `index`-th `{…}` segment of the route pattern, already URL-decoded.
    std::string param(std::size_t index) const { return req.matches[index + 1].str(); }
    const auth::principal& who() const { return *caller; }
    // The request body of a route that reads JSON, already checked to be one object.
    const nlohmann::json& body() const { return parsed_body; }
};

struct route {
    method verb;
    std::string pattern; // below "/api", with `{name}` for one path segment
    access rule;
    std::function<void(request_context&)> run;
    body_kind body = body_kind::none;
    // For a route whose path carries `{id}`: the table that id is a row of. The route table test
    // reads another organisation's row from it.
    std::string_view id_table = {};
};

// A route as declared, without its handler.
struct route_info {
    method verb;
    std::string pattern;
    access rule;
    body_kind body;
    std::string_view id_table;
};

// Turns a bearer token into a principal, or throws api_error 401.
using authenticator = std::function<auth::principal(const std::string& bearer_token)>;

// Registers declared routes on the server; the registered handlers keep their own copies, so the
// router itself may go away once routes are added. Each handler runs with its caller resolved, and any
// api_error (or unexpected exception) it throws becomes the error envelope.
class router {
public:
    router(httplib::Server& server, authenticator authenticate);
    void add(const std::vector<route>& routes);
    // Answers every other "/api" request with a 404 envelope; call after all add().
    void finish();
    const std::vector<route_info>& declared() const { return m_declared; }

private:
    httplib::Server& m_server;
    authenticator m_authenticate;
    std::vector<route_info> m_declared;
};

std::string_view method_name(method verb);

std::optional<std::string> bearer_token(const httplib::Request& req);

} // namespace quillet::service::http
