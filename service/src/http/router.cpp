/*
 * Registers each declared route on the httplib server, wrapped in a handler that resolves the
 * caller, parses a JSON body when the route reads one, runs the route and turns thrown errors into
 * the error envelope. Patterns become regexes under "/api", each {name} capturing one path segment
 * that request_context::param reads back by index. finish adds catch-all 404 handlers that match
 * every "/api" path.
 */
#include "http/router.hpp"

#include "common/log.hpp"
#include "db/database.hpp"
#include "http/json_body.hpp"

#include <regex>

namespace quillet::service::http {

namespace {
std::string to_regex(const std::string& pattern)
{
    // Placeholder names are lowercase letters and underscores only: "/notes/{id}" becomes
    // "/api/notes/([^/]+)".
    static const std::regex placeholder(R"(\{[a-z_]+\})");
    return "/api" + std::regex_replace(pattern, placeholder, "([^/]+)");
}
} // namespace

std::optional<std::string> bearer_token(const httplib::Request& req)
{
    const auto header = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The prefix is matched case-sensitively and something must follow it; a bare "Bearer " or
    // another scheme gives no token.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return header.substr(prefix.size());
}

std::string_view method_name(method verb)
{
    switch (verb) {
    case method::get:
        return "GET";
    case method::post:
        return "POST";
    case method::put:
        return "PUT";
    case method::patch:
        return "PATCH";
    case method::del:
        return "DELETE";
    }
    return "GET";
}

router::router(httplib::Server& server, authenticator authenticate)
    : m_server(server), m_authenticate(std::move(authenticate))
{
}

void router::add(const std::vector<route>& routes)
{
    for (const auto& r : routes) {
        // A handler-free copy is kept so declared() can list the routes.
        m_declared.push_back({r.verb, r.pattern, r.rule, r.body, r.id_table});
        // The lambda copies the authenticator, rule, body kind and handler, so it never refers
        // back to the router.
        auto wrapped = [authenticate = m_authenticate, rule = r.rule, body = r.body,
                        run = r.run](const httplib::Request& req, httplib::Response& res) {
            request_context ctx{req, res, std::nullopt};
            try {
                if (rule != access::anyone) {
                    auto token = bearer_token(req);
                    if (!token)
                        throw unauthorised();
                    // The authenticator throws a 401 api_error for a bad token; caller is set
                    // before the admin check reads its role.
                    ctx.caller = authenticate(*token);
                    if (rule == access::admin && ctx.caller->role != auth::role::admin) {
                        throw forbidden("Only organisation administrators can change these settings.");
                    }
                }
                // For json_object_or_empty, an empty body leaves parsed_body as the default empty
                // object.
                if (body == body_kind::json_object || (body == body_kind::json_object_or_empty && !req.body.empty()))
                    ctx.parsed_body = parse_json_object(req.body);
                run(ctx);
            } catch (const api_error& error) {
                render_error(res, error);
            } catch (const std::exception& error) {
                log::write(log::level::error, "handler_failed", {{"path", req.path}, {"reason", error.what()}});
                render_error(res, api_error(500, "internal_error", "Something went wrong. Please try again."));
            }
        };
        const std::string pattern = to_regex(r.pattern);
        switch (r.verb) {
        case method::get:
            m_server.Get(pattern, wrapped);
            break;
        case method::post:
            m_server.Post(pattern, wrapped);
            break;
        case method::put:
            m_server.Put(pattern, wrapped);
            break;
        case method::patch:
            m_server.Patch(pattern, wrapped);
            break;
        case method::del:
            m_server.Delete(pattern, wrapped);
            break;
        }
    }
}

void router::finish()
{
    auto missing = [](const httplib::Request&, httplib::Response& res) {
        render_error(res, not_found("No such operation."));
    };
    // ".*" catches any path under "/api" for these five methods only; other methods such as
    // OPTIONS are not answered here.
    m_server.Get("/api/.*", missing);
    m_server.Post("/api/.*", missing);
    m_server.Put("/api/.*", missing);
    m_server.Patch("/api/.*", missing);
    m_server.Delete("/api/.*", missing);
}

} // namespace quillet::service::http
