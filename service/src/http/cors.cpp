/*
 * Decides which browser origins may call the service and adds the CORS response headers. The two
 * built-in origins are always allowed, and configured ones are appended with trailing slashes
 * removed. apply echoes an allowed origin back and answers a preflight in full.
 */
#include "http/cors.hpp"

#include "http/api_error.hpp"

#include <algorithm>

namespace quillet::service::http {

cors_policy::cors_policy(std::vector<std::string> extra_origins)
    : m_origins{"quillet://localhost", "https://quillet.localhost"}
{
    for (auto& origin : extra_origins) {
        while (!origin.empty() && origin.back() == '/')
            origin.pop_back();
        if (!origin.empty())
            m_origins.push_back(std::move(origin));
    }
}

bool cors_policy::allows(const std::string& origin) const
{
    return std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

bool cors_policy::apply(const httplib::Request& req, httplib::Response& res) const
{
    const bool preflight = req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method");
    const auto origin = req.get_header_value("Origin");
    // A refused preflight gets a 403 envelope and true, so the caller stops there; an ordinary
    // request from an unlisted origin returns false and goes on without CORS headers.
    if (origin.empty() || !allows(origin)) {
        if (preflight)
            render_error(res, forbidden("This origin may not call the service."));
        return preflight;
    }
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Access-Control-Allow-Credentials", "true");
    // The allow header echoes the caller's origin, so caches must key on Origin.
    res.set_header("Vary", "Origin");
    if (!preflight)
        return false;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Idempotency-Key");
    // The browser may reuse this preflight answer for 600 seconds.
    res.set_header("Access-Control-Max-Age", "600");
    send_no_content(res);
    return true;
}

} // namespace quillet::service::http
