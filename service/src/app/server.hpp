#pragma once

#include "app/config.hpp"
#include "auth/auth_service.hpp"
#include "auth/simulated_provider.hpp"
#include "auth/tokens.hpp"
#include "common/time.hpp"
#include "db/database.hpp"
#include "http/cors.hpp"
#include "http/router.hpp"
#include "web/static_files.hpp"

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

namespace quillet::service {

// The HTTP server with a listen queue set by the service. The packaged library is compiled with a
// queue of five pending connections, and a burst of clients overflows it: the system then drops
// handshakes (each retried a second later) and falls back to SYN cookies, resetting connections
// whose cookie no longer matches, so a request sent on one of them never gets an answer.
class http_server final : public httplib::Server {
public:
    // Call after binding. Answers false when the system refuses the new length.
    bool set_listen_backlog(int pending);
};

// The whole service: database, sign-in, organisation settings, time tracking and static files on one
// HTTP server.
class server {
public:
    explicit server(config settings, const clock& time = default_clock());
    ~server();

    // Opens and migrates the database, seeds when asked, binds the port and registers every route.
    // Answers the bound port.
    int start();
    // Serves until stop(); in-flight requests finish before it returns.
    void run();
    void stop();

    std::string origin() const; // http://127.0.0.1:PORT as bound
    db::pool& database() { return *m_pool; }
    // Every "/api" route of the listed resources, as declared; filled by start().
    const std::vector<http::route_info>& routes() const { return m_routes; }

    static const clock& default_clock();

private:
    std::string load_token_secret();

    config m_config;
    const clock& m_clock;
    int m_port = 0;
    std::unique_ptr<db::pool> m_pool;
    std::unique_ptr<auth::token_signer> m_signer;
    std::unique_ptr<auth::simulated_provider> m_simulated;
    std::vector<std::unique_ptr<auth::identity_provider>> m_providers;
    std::unique_ptr<auth::auth_service> m_auth;
    std::vector<http::route_info> m_routes;
    std::unique_ptr<http::cors_policy> m_cors;
    std::unique_ptr<web::static_files> m_static;
    http_server m_http;
};

} // namespace quillet::service
