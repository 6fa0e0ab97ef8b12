#pragma once

#include "app/server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quillet::service::testing {

// A fresh folder under the system's temporary directory, removed with everything in it.
class temporary_folder {
public:
    explicit temporary_folder(const std::string& prefix);
    ~temporary_folder();
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The PostgreSQL server tests run against (QUILLET_TEST_POSTGRES, set by testing/with_postgres.sh),
// or nothing when they run on SQLite files.
std::optional<std::string> test_postgres();
// A connection URI to a schema of its own, new and empty, on that server: each test starts from a
// fresh database as it does with a file in a temporary folder.
std::string fresh_postgres_schema(const std::string& server);

// A clock tests move by hand.
class manual_clock final : public clock {
public:
    std::chrono::system_clock::time_point now() const override
    {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(m_ms.load()));
    }
    void advance(std::chrono::seconds by) { m_ms += std::chrono::duration_cast<std::chrono::milliseconds>(by).count(); }

private:
    std::atomic<long long> m_ms{1'780'000'000'000};
};

struct reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    // The body as JSON. A body that is not JSON (no answer at all included) is a test failure
    // naming the status and the body, and reads as an empty object so the test goes on.
    nlohmann::json json() const;
    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct app_tokens {
    std::string access_token;
    std::string refresh_token;
    nlohmann::json body;
};

// The real service on an ephemeral loopback port with a fresh database: a file in a temporary
// folder, or a fresh PostgreSQL schema when the tests run on PostgreSQL (unless `adjust` names a
// database of its own).
class test_service {
public:
    explicit test_service(std::function<void(config&)> adjust = {});
    ~test_service();

    reply get(const std::string& path, const std::string& token = {}, httplib::Headers headers = {});
    reply send(const std::string& method, const std::string& path, const std::string& body,
               const std::string& token = {}, httplib::Headers headers = {});
    reply send_json(const std::string& method, const std::string& path, const nlohmann::json& body,
                    const std::string& token = {})
    {
        return send(method, path, body.dump(), token);
    }

    // Follows the browser flow through the simulated provider; answers the final redirect.
    reply browser_sign_in(const std::string& email, const std::string& name = "Test Person");
    // The refresh cookie value a browser sign-in set.
    std::string browser_cookie(const std::string& email, const std::string& name = "Test Person");
    // Access token from a browser sign-in.
    std::string access_token_for(const std::string& email, const std::string& name = "Test Person");
    // Follows the desktop flow to the app's deep link; answers that link.
    std::string desktop_callback(const std::string& email, const std::string& challenge,
                                 const std::string& client = "desktop");
    app_tokens desktop_sign_in(const std::string& email, const std::string& installation_id);

    manual_clock& time() { return m_clock; }
    server& service() { return *m_server; }
    const std::filesystem::path& folder() const { return m_folder.path(); }
    int port() const { return m_port; }

private:
    reply follow_provider(const std::string& start_path, const std::string& email, const std::string& name);

    temporary_folder m_folder{"quillet-test-"};
    manual_clock m_clock;
    std::unique_ptr<server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

std::string query_param(const std::string& url, const std::string& name);
// One complete gzip stream undone; anything else is a test failure.
std::string gunzip(const std::string& data);
// A GET answered as it travels, without the client undoing a content coding.
reply get_encoded(int port, const std::string& path, const std::string& token, httplib::Headers headers);
// A verifier and its S256 challenge.
std::pair<std::string, std::string> verifier_pair();

} // namespace quillet::service::testing
