/*
 * Runs a fake identity provider on a loopback port, with a token endpoint and a profile endpoint
 * served from a background thread. The constructor starts that thread and the destructor stops it.
 * configure writes an OAuth config file and sets the secret environment variable, so the service
 * under test calls these endpoints. The sign-in helpers drive the service's start and callback
 * routes the way a browser would.
 */
#include "fake_oauth_provider.hpp"

#include "common/crypto.hpp"

#include <cstdlib>
#include <fstream>

namespace quillet::service::testing {

fake_oauth_provider::fake_oauth_provider()
{
    m_server.Post("/token", [](const httplib::Request& req, httplib::Response& res) {
        // Only the secret that configure places in the environment is accepted. The code is then
        // returned unchanged as the access token.
        if (req.get_param_value("client_secret") != "fake-provider-secret") {
            res.status = 401;
            return;
        }
        res.set_content(nlohmann::json{{"access_token", req.get_param_value("code")}}.dump(), "application/json");
    });
    m_server.Get("/me", [](const httplib::Request& req, httplib::Response& res) {
        std::string profile;
        const auto bearer = req.get_header_value("Authorization");
        // The header must start with 'Bearer '. The seven characters of that prefix are skipped,
        // and the rest must decode as base64url; the decoded text is the profile JSON.
        if (bearer.rfind("Bearer ", 0) != 0 || !crypto::base64url_decode(bearer.substr(7), profile)) {
            res.status = 401;
            return;
        }
        res.set_content(profile, "application/json");
    });
    // Chooses a free port on loopback only; configure builds the endpoint URLs from it.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // The socket already listens, so requests made before the loop runs wait in its backlog.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

fake_oauth_provider::~fake_oauth_provider()
{
    // stop ends listen_after_bind on the worker thread, which lets the join below return.
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void fake_oauth_provider::configure(config& c, const std::filesystem::path& folder) const
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(m_port);
    const auto file = folder / "oauth.json";
    // The secret is not in the file; the file names an environment variable instead, and setenv
    // below gives it the value that /token checks for.
    std::ofstream(file) << nlohmann::json{{"us",
                                           {{"authorize_url", "https://provider.example/authorize"},
                                            {"token_url", origin + "/token"},
                                            {"userinfo_url", origin + "/me"},
                                            {"client_id", "quillet"},
                                            {"client_secret_env", "QUILLET_TEST_PROVIDER_SECRET"}}}}
                               .dump();
    ::setenv("QUILLET_TEST_PROVIDER_SECRET", "fake-provider-secret", 1);
    c.oauth_config = file.string();
    c.regions = {"us"};
    c.simulated_sign_in = false;
}

std::string fake_oauth_provider::code_for(const std::string& email, const std::string& name)
{
    return crypto::base64url_encode(nlohmann::json{{"id", "fake:" + email}, {"email", email}, {"name", name}}.dump());
}

provider_round_trip start_sign_in(test_service& app, const std::string& query)
{
    provider_round_trip trip;
    trip.start = app.get("/api/auth/smartsheet/start?" + query);
    trip.state = query_param(trip.start.header("Location"), "state");
    const auto cookie = trip.start.header("Set-Cookie");
    // Keeps only the name=value part before the first ';', dropping the cookie attributes. With no
    // ';', find returns npos and the whole header is kept.
    trip.nonce_cookie = cookie.substr(0, cookie.find(';'));
    return trip;
}

reply finish_sign_in(test_service& app, const std::string& state, const std::string& code, const std::string& cookie)
{
    httplib::Headers headers;
    // An empty cookie means no Cookie header is sent, so a callback can be tested without the
    // nonce.
    if (!cookie.empty())
        headers.emplace("Cookie", cookie);
    return app.get("/api/auth/smartsheet/callback?code=" + httplib::detail::encode_query_param(code) +
                       "&state=" + httplib::detail::encode_query_param(state),
                   {}, headers);
}

} // namespace quillet::service::testing
