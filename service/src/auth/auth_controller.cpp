/*
 * Wires the auth endpoints to auth_service and handles the browser cookies around them. Sign-in
 * start may set a nonce cookie scoped to the callback path. The callback reads that nonce back,
 * may set the refresh cookie, and then clears the nonce before redirecting. Refresh and logout
 * read the refresh cookie from the Cookie header, and logout expires it. Native clients exchange
 * and refresh through JSON bodies instead of cookies.
 */
#include "auth/auth_controller.hpp"

#include "http/reply.hpp"

namespace quillet::service::auth {

namespace {
constexpr const char* sign_in_cookie_name = "quillet_sign_in";

// Cookies are readable only by the service's auth endpoints, never by page scripts.
std::string cookie_header(const auth_service& service, const char* name, const char* path, const std::string& value,
                          long long max_age)
{
    // An empty value with Max-Age 0 deletes the cookie, which is how the clearing calls below
    // remove it.
    std::string header = std::string(name) + "=" + value + "; Path=" + path +
                         "; HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(max_age);
    if (service.settings().public_origin.rfind("https://", 0) == 0)
        header += "; Secure";
    return header;
}

std::string refresh_cookie_header(const auth_service& service, const std::string& value, long long max_age)
{
    return cookie_header(service, refresh_cookie_name, "/api/auth", value, max_age);
}

// The sign-in nonce only travels to the callback, and lives as long as the sign-in attempt.
std::string sign_in_cookie_header(const auth_service& service, const std::string& value, long long max_age)
{
    return cookie_header(service, sign_in_cookie_name, "/api/auth/smartsheet", value, max_age);
}

// Scans the Cookie header pair by pair: it skips spaces and semicolons, takes the text up to the
// next semicolon, and returns what follows name= in the first pair that starts with it. If no pair
// matches, the result is empty.
std::string cookie_value(const httplib::Request& req, const std::string& name)
{
    const auto header = req.get_header_value("Cookie");
    const std::string key = name + "=";
    std::size_t pos = 0;
    while (pos < header.size()) {
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';'))
            ++pos;
        auto end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        // The key includes '=', so a cookie named quillet_refresh_x does not match
        // quillet_refresh. For example, in 'a=1; quillet_refresh=xyz' the second pair matches and
        // xyz is returned.
        if (header.compare(pos, key.size(), key) == 0)
            return header.substr(pos + key.size(), end - pos - key.size());
        pos = end;
    }
    return {};
}

// no-store keeps the redirect out of caches. no-referrer keeps the current URL, query included,
// out of the next request's Referer header.
void redirect(httplib::Response& res, const std::string& location)
{
    res.status = 302;
    res.set_header("Location", location);
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
}
} // namespace

std::string refresh_cookie(const httplib::Request& req)
{
    return cookie_value(req, refresh_cookie_name);
}

std::vector<http::route> auth_routes(auth_service& service)
{
    using http::access;
    using http::method;
    using http::reply;
    auto& s = service;
    return {
        {method::get, "/auth/smartsheet/start", access::anyone,
         [&s](auto& ctx) {
             // The parameters are passed raw; a missing one arrives as empty text for start to
             // judge.
             const auto next = s.start(ctx.req.get_param_value("region"), ctx.req.get_param_value("client"),
                                       ctx.req.get_param_value("app_challenge"), ctx.req.remote_addr);
             if (next.sign_in_nonce) {
                 // The nonce cookie's Max-Age is taken from the attempt lifetime, so the cookie
                 // lasts as long as the sign-in attempt.
                 ctx.res.set_header("Set-Cookie", sign_in_cookie_header(s, *next.sign_in_nonce,
                                                                        s.settings().attempt_lifetime.count()));
             }
             redirect(ctx.res, next.location);
         }},
        {method::get, "/auth/smartsheet/callback", access::anyone,
         [&s](auto& ctx) {
             const auto next = s.callback(ctx.req.get_param_value("code"), ctx.req.get_param_value("state"),
                                          ctx.req.get_param_value("error"), cookie_value(ctx.req, sign_in_cookie_name));
             if (next.refresh_cookie) {
                 ctx.res.set_header("Set-Cookie", refresh_cookie_header(s, *next.refresh_cookie,
                                                                        s.settings().web_session_lifetime.count()));
             }
             // The nonce has done its work whatever the outcome.
             ctx.res.set_header("Set-Cookie", sign_in_cookie_header(s, "", 0));
             redirect(ctx.res, next.location);
         }},
        {method::post, "/auth/refresh", access::anyone,
         [&s](auto& ctx) { reply(ctx, s.browser_refresh(refresh_cookie(ctx.req))); }},
        {method::post, "/auth/native/exchange", access::anyone,
         [&s](auto& ctx) { reply(ctx, s.native_exchange(ctx.body().template get<native_exchange_request>())); },
         http::body_kind::json_object},
        {method::post, "/auth/native/refresh", access::anyone,
         [&s](auto& ctx) { reply(ctx, s.native_refresh(ctx.body().template get<native_refresh_request>())); },
         http::body_kind::json_object},
        {method::get, "/auth/availability", access::anyone, [&s](auto& ctx) { reply(ctx, s.availability()); }},
        {method::get, "/auth/me", access::signed_in, [&s](auto& ctx) { reply(ctx, s.me(ctx.who())); }},
        {method::post, "/auth/logout", access::anyone,
         [&s](auto& ctx) {
             // Both the bearer token and the refresh cookie go to logout. The cookie is then
             // expired with an empty value and Max-Age 0.
             s.logout(http::bearer_token(ctx.req), refresh_cookie(ctx.req));
             ctx.res.set_header("Set-Cookie", refresh_cookie_header(s, "", 0));
             http::reply_no_content(ctx);
         }},
        // Answers 204 when the access token is good: a cheap check for clients and load tests.
        {method::get, "/auth/ping", access::signed_in, [](auto& ctx) { http::reply_no_content(ctx); }},
        {method::get, "/auth/sessions", access::signed_in, [&s](auto& ctx) { reply(ctx, s.sessions(ctx.who())); }},
        {method::del, "/auth/sessions/{id}", access::signed_in,
         [&s](auto& ctx) {
             s.revoke(ctx.who(), ctx.param(0));
             http::reply_no_content(ctx);
         },
         http::body_kind::none, "sessions"},
    };
}

} // namespace quillet::service::auth
