/*
 * Runs an OAuth authorisation-code provider inside this server for development and tests, so
 * oauth2_client can sign people in without an outside party. The browser gets a form from
 * show_form and posts a name and email to submit_form, which redirects it back with a one-time
 * code. The service then trades the code for an access token through token and reads the profile
 * with it through profile. Codes and access tokens are rows of simulated_sign_in_grants, told
 * apart by kind and stored only as hashes, so any instance sharing the database can redeem them.
 */
#include "auth/simulated_provider.hpp"

#include "common/crypto.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace quillet::service::auth {

namespace {
// Escapes the five characters that could end a quoted attribute or start markup, so form values go
// back into the page as text.
std::string html_escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

bool plausible_email(const std::string& email)
{
    const auto at = email.find('@');
    return email.size() <= 254 && at != std::string::npos && at > 0 && email.find('@', at + 1) == std::string::npos &&
           email.find('.', at) != std::string::npos && email.back() != '.' &&
           email.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

void send_page(httplib::Response& res, int status, const std::string& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // Nothing but inline styles may load, and the page may not be framed, a rule repeated by
    // X-Frame-Options for browsers that know only that header.
    res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_content(body, "text/html; charset=utf-8");
}

void send_oauth_error(httplib::Response& res, int status, const std::string& error)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // Errors take the OAuth shape {"error": code} with no description.
    res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
}
} // namespace

simulated_provider::simulated_provider(db::pool& database, const clock& time, std::string client_id,
                                       std::string client_secret, std::string allowed_redirect_uri,
                                       std::size_t max_pending)
    : m_database(database),
      m_clock(time),
      m_client_id(std::move(client_id)),
      m_client_secret(std::move(client_secret)),
      m_redirect_uri(std::move(allowed_redirect_uri)),
      m_max_pending(std::max<std::size_t>(1, max_pending))
{
}

oauth_settings simulated_provider::client_settings(const std::string& origin) const
{
    // The authorize path stays relative because only the browser follows it. The token and profile
    // URLs get the origin because endpoint_for needs an absolute URL. The scope is fixed.
    return {"/api/auth/simulated/authorize",
            origin + "/api/auth/simulated/token",
            origin + "/api/auth/simulated/users/me",
            m_client_id,
            m_client_secret,
            "READ_USERS"};
}

void simulated_provider::register_routes(httplib::Server& server)
{
    // The handlers capture this, so the provider has to outlive the server.
    server.Get("/api/auth/simulated/authorize", [this](const auto& req, auto& res) { show_form(req, res); });
    server.Post("/api/auth/simulated/authorize", [this](const auto& req, auto& res) { submit_form(req, res); });
    server.Post("/api/auth/simulated/token", [this](const auto& req, auto& res) { token(req, res); });
    server.Get("/api/auth/simulated/users/me", [this](const auto& req, auto& res) { profile(req, res); });
}

std::int64_t simulated_provider::now_ms() const
{
    // Milliseconds from the injected clock, so a test that moves the clock moves every expiry
    // comparison in this class.
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count();
}

void simulated_provider::store_grant(db::connection& conn, const char* kind, const std::string& secret,
                                     const identity_profile& profile, const std::string& redirect_uri,
                                     std::chrono::system_clock::duration lifetime)
{
    // Runs three steps inside the caller's transaction: drop expired grants of the kind, insert
    // the new one, then cap the kind at m_max_pending. For the cap, with m_max_pending 3 and
    // grants expiring at 10, 20, 30 and 40, the subquery with OFFSET 2 returns 20, so only 10
    // goes. With fewer than 3 rows it returns NULL, the comparison is never true, and nothing is
    // deleted.
    const auto now = now_ms();
    conn.execute("DELETE FROM simulated_sign_in_grants WHERE kind = ? AND expires_at <= ?", {std::string(kind), now});
    // Only the hash of the secret is stored, and lookups hash whatever they are given before
    // comparing.
    conn.execute("INSERT INTO simulated_sign_in_grants (grant_hash, kind, subject, email, name, redirect_uri, "
                 "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {crypto::token_hash(secret), std::string(kind), profile.subject, profile.email, profile.name,
                  redirect_uri, now + std::chrono::duration_cast<std::chrono::milliseconds>(lifetime).count()});
    // Every grant of a kind lives equally long, so those expiring first are the oldest. Whatever
    // expires before the newest `m_max_pending` goes.
    conn.execute("DELETE FROM simulated_sign_in_grants WHERE kind = ? AND expires_at < (SELECT expires_at FROM "
                 "simulated_sign_in_grants WHERE kind = ? ORDER BY expires_at DESC LIMIT 1 OFFSET ?)",
                 {std::string(kind), std::string(kind), static_cast<std::int64_t>(m_max_pending - 1)});
}

// Builds the sign-in page. After a failed submission it is shown again with the entered name,
// email and error. Client id, redirect URI and state ride along in hidden fields and come back
// with the post.
static std::string render_form(const std::string& client_id, const std::string& redirect_uri, const std::string& state,
                               const std::string& name, const std::string& email, const std::string& error)
{
    std::string page =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Sign in to Smartsheet (simulated)</title><style>"
        ":root{color-scheme:light dark;font-family:system-ui,sans-serif}"
        "body{display:grid;place-items:center;min-height:100vh;margin:0;background:Canvas;color:CanvasText}"
        "form{display:grid;gap:.75rem;min-width:18rem;padding:2rem;border:1px solid GrayText;border-radius:.75rem}"
        "input{font:inherit;padding:.5rem}button{font:inherit;padding:.6rem;cursor:pointer}"
        ".error{color:#b00020}@media (prefers-color-scheme:dark){.error{color:#ff8a80}}"
        "</style></head><body><main><form method=\"post\" action=\"/api/auth/simulated/authorize\">"
        "<h1>Sign in to Smartsheet</h1><p>Simulated provider for development and tests.</p>";
    if (!error.empty())
        page += "<p class=\"error\" role=\"alert\">" + html_escape(error) + "</p>";
    page += "<label for=\"name\">Name</label><input id=\"name\" name=\"name\" type=\"text\" autocomplete=\"name\" "
            "required value=\"" +
            html_escape(name) +
            "\">"
            "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"text\" inputmode=\"email\" "
            "autocomplete=\"email\" required value=\"" +
            html_escape(email) +
            "\">"
            "<input type=\"hidden\" name=\"client_id\" value=\"" +
            html_escape(client_id) +
            "\">"
            "<input type=\"hidden\" name=\"redirect_uri\" value=\"" +
            html_escape(redirect_uri) +
            "\">"
            "<input type=\"hidden\" name=\"state\" value=\"" +
            html_escape(state) +
            "\">"
            "<button type=\"submit\">Continue</button></form></main></body></html>";
    return page;
}

void simulated_provider::show_form(const httplib::Request& req, httplib::Response& res)
{
    const auto client_id = req.get_param_value("client_id");
    const auto redirect_uri = req.get_param_value("redirect_uri");
    // An unregistered client or return address is never redirected to.
    if (client_id != m_client_id || redirect_uri != m_redirect_uri || req.get_param_value("response_type") != "code") {
        send_page(res, 400, "<!doctype html><title>Invalid request</title><p>This sign-in request is not valid.</p>");
        return;
    }
    send_page(res, 200, render_form(client_id, redirect_uri, req.get_param_value("state"), "", "", ""));
}

void simulated_provider::submit_form(const httplib::Request& req, httplib::Response& res)
{
    const auto client_id = req.get_param_value("client_id");
    const auto redirect_uri = req.get_param_value("redirect_uri");
    const auto state = req.get_param_value("state");
    // Checked again because the hidden fields come back from the browser and could have been
    // changed.
    if (client_id != m_client_id || redirect_uri != m_redirect_uri) {
        send_page(res, 400, "<!doctype html><title>Invalid request</title><p>This sign-in request is not valid.</p>");
        return;
    }
    // Strips spaces, tabs and line breaks at both ends, so all-blank input becomes empty.
    auto trim = [](std::string s) {
        const auto b = s.find_first_not_of(" \t\r\n");
        const auto e = s.find_last_not_of(" \t\r\n");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    const auto name = trim(req.get_param_value("name"));
    const auto email = trim(req.get_param_value("email"));
    std::string error;
    // A name must have 1 to 200 characters after trimming. The name is checked before the email,
    // so only one error shows at a time.
    if (name.empty() || name.size() > 200)
        error = "Enter your name.";
    else if (!plausible_email(email))
        error = "Enter a valid email address.";
    if (!error.empty()) {
        send_page(res, 400, render_form(client_id, redirect_uri, state, name, email, error));
        return;
    }
    const auto code = crypto::random_token();
    {
        auto conn = m_database.acquire_writer();
        db::transaction tx(*conn);
        // The subject comes from the email, so the same address maps to the same person on every
        // sign-in. The code is good for five minutes.
        store_grant(*conn, "code", code, {"sim:" + email, email, name}, redirect_uri, std::chrono::minutes(5));
        tx.commit();
    }
    // The code and the original state go back on the registered redirect URI, encoded for the
    // query.
    res.status = 302;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Location", redirect_uri + "?code=" + url_encode(code) + "&state=" + url_encode(state));
}

void simulated_provider::token(const httplib::Request& req, httplib::Response& res)
{
    if (req.get_param_value("grant_type") != "authorization_code")
        return send_oauth_error(res, 400, "unsupported_grant_type");
    // The secret is compared in constant time, so response timing does not reveal how much of a
    // guess matched.
    if (req.get_param_value("client_id") != m_client_id ||
        !crypto::constant_time_equal(req.get_param_value("client_secret"), m_client_secret)) {
        return send_oauth_error(res, 401, "invalid_client");
    }
    const auto access_token = crypto::random_token();
    {
        auto conn = m_database.acquire_writer();
        db::transaction tx(*conn);
        // The delete is the redemption: of two instances redeeming one code, only one deletes it.
        const auto redeemed = conn->query_one(
            "DELETE FROM simulated_sign_in_grants WHERE grant_hash = ? AND kind = 'code' AND redirect_uri = ? AND "
            "expires_at > ? RETURNING subject, email, name",
            {crypto::token_hash(req.get_param_value("code")), req.get_param_value("redirect_uri"), now_ms()},
            [](const db::row& r) {
                // Columns are read in RETURNING order: subject, email, name.
                db::columns c(r);
                return identity_profile{c.text(), c.text(), c.text()};
            });
        // A wrong, expired, already used or differently redirected code all fail the same way.
        if (!redeemed)
            return send_oauth_error(res, 400, "invalid_grant");
        // The access token carries the redeemed profile and lasts ten minutes, matching the
        // expires_in of 600 seconds.
        store_grant(*conn, "token", access_token, *redeemed, req.get_param_value("redirect_uri"),
                    std::chrono::minutes(10));
        tx.commit();
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(
        nlohmann::json{{"access_token", access_token}, {"token_type", "bearer"}, {"expires_in", 600}}.dump(),
        "application/json");
}

void simulated_provider::profile(const httplib::Request& req, httplib::Response& res)
{
    const auto header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The header must begin with exactly "Bearer ", and the rest is taken as the token.
    if (header.rfind(prefix, 0) != 0)
        return send_oauth_error(res, 401, "invalid_token");
    // A read connection is enough because the token is looked up, not consumed, so it keeps
    // working until it expires.
    auto conn = m_database.acquire();
    const auto found = conn->query_one(
        "SELECT subject, email, name FROM simulated_sign_in_grants WHERE grant_hash = ? AND kind = 'token' AND "
        "expires_at > ?",
        {crypto::token_hash(header.substr(prefix.size())), now_ms()}, [](const db::row& r) {
            db::columns c(r);
            return identity_profile{c.text(), c.text(), c.text()};
        });
    if (!found)
        return send_oauth_error(res, 401, "invalid_token");
    const auto& p = *found;
    // The keys id, email and name are the ones oauth2_client::exchange reads.
    res.set_content(nlohmann::json{{"id", p.subject}, {"email", p.email}, {"name", p.name}}.dump(), "application/json");
}

} // namespace quillet::service::auth
