/*
 * Runs the real service in-process on a loopback port and gives tests helpers to talk to it.
 * test_service fills a config with test values and a database (a file in its own temporary folder,
 * or a new PostgreSQL schema when the environment names a server), starts the server on a
 * background thread, and waits until it answers; the destructor stops the server and joins the
 * thread. Every request goes through a fresh httplib client, and a request that gets no answer
 * turns into a reply with status 0. The sign-in helpers build on each other: follow_provider walks
 * the simulated provider's redirects, browser_cookie and access_token_for build on the browser
 * flow, and desktop_sign_in trades a code and verifier for tokens. Problems are reported as
 * non-fatal gtest failures, so a test keeps going with empty values.
 */
#include "test_server.hpp"

#include "common/crypto.hpp"
#include "common/log.hpp"
#include "db/database.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

namespace quillet::service::testing {

namespace {
// A failed connection becomes status 0, with the error text as the body and no headers, so callers
// can check the status without testing for null.
reply to_reply(const httplib::Result& result)
{
    if (!result)
        return reply{0, "transport error: " + httplib::to_string(result.error()), {}};
    return reply{result->status, result->body, result->headers};
}
} // namespace

nlohmann::json reply::json() const
{
    // Passing false turns exceptions off, so malformed input gives a discarded value instead of
    // throwing. This includes the empty body of a status-0 reply.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_discarded())
        return parsed;
    ADD_FAILURE() << "expected a JSON body; status " << status << ", body: " << body.substr(0, 500);
    return nlohmann::json::object();
}

std::string gunzip(const std::string& data)
{
    z_stream stream{};
    // Window bits 15 plus 16 make zlib expect a gzip header and trailer rather than a bare zlib
    // stream.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    // inflate returns Z_OK while it is still making progress. The loop ends at Z_STREAM_END or at
    // any error code, such as input that runs out before the stream ends. Each pass appends
    // whatever the pass wrote into the 16 KiB buffer.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END) << "not one complete gzip stream";
    inflateEnd(&stream);
    return out;
}

// Decompression is off, so the body stays as it was sent and a test can check the content coding
// before calling gunzip. The Authorization header is always added here, even for an empty token.
reply get_encoded(int port, const std::string& path, const std::string& token, httplib::Headers headers)
{
    httplib::Client client("127.0.0.1", port);
    client.set_decompress(false);
    client.set_read_timeout(10);
    headers.emplace("Authorization", "Bearer " + token);
    const auto result = client.Get(path, headers);
    if (!result) {
        ADD_FAILURE() << "no answer to GET " << path;
        return {};
    }
    return {result->status, result->body, result->headers};
}

// Only the text after the first '?' is parsed. A URL with no query, a missing name, and a
// parameter with an empty value all give an empty string.
std::string query_param(const std::string& url, const std::string& name)
{
    const auto q = url.find('?');
    if (q == std::string::npos)
        return {};
    httplib::Params params;
    httplib::detail::parse_query_text(url.substr(q + 1), params);
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::pair<std::string, std::string> verifier_pair()
{
    const auto verifier = crypto::random_token(32);
    // The challenge is the base64url form of the verifier's SHA-256, so the server can check a
    // verifier sent later against a challenge sent at the start.
    return {verifier, crypto::base64url_encode(crypto::sha256(verifier))};
}

temporary_folder::temporary_folder(const std::string& prefix)
    : m_path(std::filesystem::temp_directory_path() / (prefix + crypto::hex(crypto::random_bytes(6))))
{
    std::filesystem::create_directories(m_path);
}

temporary_folder::~temporary_folder()
{
    // The error_code overload keeps the destructor from throwing if the folder is already gone or
    // cannot be removed.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::optional<std::string> test_postgres()
{
    const char* server = std::getenv("QUILLET_TEST_POSTGRES");
    // An unset variable and an empty one both mean SQLite.
    if (!server || !*server)
        return std::nullopt;
    return std::string(server);
}

std::string fresh_postgres_schema(const std::string& server)
{
    // Eight random bytes give a sixteen-character hex suffix, so each service instance gets its
    // own new schema.
    const auto schema = "test_" + crypto::hex(crypto::random_bytes(8));
    db::connection(server).execute_script("CREATE SCHEMA " + schema);
    return server + (server.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

test_service::test_service(std::function<void(config&)> adjust)
{
    log::set_enabled(false);
    config c;
    // Port 0 lets the system pick a free port; start returns the port actually bound.
    c.listen_port = 0;
    c.db_path = (m_folder / "service.db").string();
    c.quiet = true;
    c.threads = 8;
    c.token_secret = "test-secret-test-secret-test-secret-0123";
    c.simulated_sign_in = true;
    // The default path is kept so that, after adjust, a different db_path shows the caller chose
    // its own database and PostgreSQL is not swapped in.
    const auto file = c.db_path;
    if (adjust)
        adjust(c);
    if (const auto server = test_postgres(); server && c.db_path == file)
        c.db_path = fresh_postgres_schema(*server);
    m_server = std::make_unique<server>(c, m_clock);
    m_port = m_server->start();
    // run blocks, so it gets its own thread. The lambda captures this, which is why the destructor
    // must join before the object goes away.
    m_thread = std::thread([this] { m_server->run(); });
    // listen_after_bind starts accepting at once; wait until a request is answered.
    for (int i = 0; i < 200; ++i) {
        // Up to 200 tries 5 ms apart, roughly one second. If nothing answers, the loop simply ends
        // and the test's own requests then fail.
        if (get("/api/auth/availability").status == 200)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

test_service::~test_service()
{
    // stop has to come first so that run returns and join can finish. The server is freed only
    // after the join, so the thread never touches a destroyed server.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

reply test_service::get(const std::string& path, const std::string& token, httplib::Headers headers)
{
    return send("GET", path, "", token, std::move(headers));
}

reply test_service::send(const std::string& method, const std::string& path, const std::string& body,
                         const std::string& token, httplib::Headers headers)
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(10);
    // An empty token sends no Authorization header, which lets tests make anonymous requests.
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = headers;
    // Any non-GET request carries a body, even an empty one, and so does a GET with content. JSON
    // is the default Content-Type, but a caller's own Content-Type takes precedence.
    if (!body.empty() || method != "GET") {
        req.body = body;
        if (!req.has_header("Content-Type"))
            req.headers.emplace("Content-Type", "application/json");
    }
    return to_reply(client.send(req));
}

reply test_service::follow_provider(const std::string& start_path, const std::string& email, const std::string& name)
{
    const auto start = get(start_path);
    // Each step returns the unexpected reply as soon as a status is wrong, so the test sees
    // exactly where the flow stopped.
    if (start.status != 302)
        return start;
    const auto authorize = start.header("Location");
    const auto form = get(authorize);
    if (form.status != 200)
        return form;
    httplib::Client client("127.0.0.1", m_port);
    // client_id, redirect_uri and state are copied from the authorize URL's query, just as a
    // browser would post them back.
    const httplib::Params fields = {{"name", name},
                                    {"email", email},
                                    {"client_id", query_param(authorize, "client_id")},
                                    {"redirect_uri", query_param(authorize, "redirect_uri")},
                                    {"state", query_param(authorize, "state")}};
    // This is a form-encoded post, so it bypasses send, which would add a JSON Content-Type.
    const auto submitted = to_reply(client.Post("/api/auth/simulated/authorize", fields));
    if (submitted.status != 302)
        return submitted;
    // The provider sends the browser to the public origin; this test talks to the bound port.
    const auto back = submitted.header("Location");
    // Location is an absolute URL on the public origin. Only the path and query from the callback
    // onward are kept, so the request goes to the bound port.
    const auto path = back.find("/api/auth/smartsheet/callback?");
    EXPECT_NE(path, std::string::npos) << back;
    // Like a browser, bring back the cookie the start set.
    const auto nonce = start.header("Set-Cookie");
    // Only the name=value part before the first ';' is sent back; cookie attributes are dropped.
    return get(back.substr(path), {}, {{"Cookie", nonce.substr(0, nonce.find(';'))}});
}

reply test_service::browser_sign_in(const std::string& email, const std::string& name)
{
    return follow_provider("/api/auth/smartsheet/start?region=us", email, name);
}

std::string test_service::browser_cookie(const std::string& email, const std::string& name)
{
    const auto done = browser_sign_in(email, name);
    const auto cookie = done.header("Set-Cookie");
    // The value is taken between the first '=' and the first ';'. For example, "n=abc; Path=/"
    // gives "abc". A missing header or attribute gives an empty string, and only one Set-Cookie
    // header is read.
    const auto start = cookie.find('=');
    const auto end = cookie.find(';');
    if (start == std::string::npos || end == std::string::npos)
        return {};
    return cookie.substr(start + 1, end - start - 1);
}

std::string test_service::access_token_for(const std::string& email, const std::string& name)
{
    const auto cookie = browser_cookie(email, name);
    // No bearer token is sent. Because the method is POST, send still attaches an empty JSON-typed
    // body.
    const auto refreshed = send("POST", "/api/auth/refresh", "", "", {{"Cookie", "quillet_refresh=" + cookie}});
    // A missing access_token, or a non-JSON answer that json() turns into an empty object, gives
    // an empty token.
    const auto token = refreshed.json().value("access_token", std::string());
    if (token.empty()) {
        ADD_FAILURE() << "no access token for " << email << "; status " << refreshed.status
                      << ", body: " << refreshed.body;
    }
    return token;
}

std::string test_service::desktop_callback(const std::string& email, const std::string& challenge,
                                           const std::string& client)
{
    // client and challenge go into the query without escaping.
    const auto done = follow_provider(
        "/api/auth/smartsheet/start?region=us&client=" + client + "&app_challenge=" + challenge, email, "Desk Person");
    // The answer is the final redirect's target, the app's deep link, or an empty string if the
    // flow stopped early.
    return done.header("Location");
}

app_tokens test_service::desktop_sign_in(const std::string& email, const std::string& installation_id)
{
    const auto [verifier, challenge] = verifier_pair();
    const auto link = desktop_callback(email, challenge);
    // The code comes from the deep link's query. The verifier must be the one whose challenge
    // started this flow.
    const auto exchanged = send_json("POST", "/api/auth/native/exchange",
                                     {{"code", query_param(link, "code")},
                                      {"code_verifier", verifier},
                                      {"installation_id", installation_id},
                                      {"device_name", "Test PC · Linux"}});
    const auto body = exchanged.json();
    if (!body.contains("access_token")) {
        ADD_FAILURE() << "no desktop tokens for " << email << "; status " << exchanged.status
                      << ", body: " << exchanged.body;
    }
    // Even on failure, the caller gets empty tokens plus whatever body came back.
    return {body.value("access_token", std::string()), body.value("refresh_token", std::string()), body};
}

} // namespace quillet::service::testing
