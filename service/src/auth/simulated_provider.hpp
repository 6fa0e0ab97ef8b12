#pragma once

#include "auth/identity_provider.hpp"
#include "common/time.hpp"
#include "db/database.hpp"

#include <httplib.h>

#include <chrono>
#include <string>

namespace quillet::service::auth {

// A stand-in identity provider served by the service itself: an authorise page where a person
// types a name and an email, a token endpoint and a profile endpoint, all under
// "/api/auth/simulated". The service reaches it through the ordinary oauth2_client.
//
// Codes and access tokens live in the database as hashes, so with several instances of the service
// on one database a code issued by one is redeemed by another, and only once.
class simulated_provider {
public:
    // At most `max_pending` codes and as many access tokens are kept; past that the oldest go.
    simulated_provider(db::pool& database, const clock& time, std::string client_id, std::string client_secret,
                       std::string allowed_redirect_uri, std::size_t max_pending = 10'000);

    void register_routes(httplib::Server& server);
    // Settings for an oauth2_client that talks to this provider at `origin`.
    oauth_settings client_settings(const std::string& origin) const;

private:
    void show_form(const httplib::Request& req, httplib::Response& res);
    void submit_form(const httplib::Request& req, httplib::Response& res);
    void token(const httplib::Request& req, httplib::Response& res);
    void profile(const httplib::Request& req, httplib::Response& res);
    // Stores a grant of `kind` ("code" or "token") under the hash of `secret`, dropping expired ones
    // and, past the limit, the oldest. Call inside a write transaction.
    void store_grant(db::connection& conn, const char* kind, const std::string& secret, const identity_profile& profile,
                     const std::string& redirect_uri, std::chrono::system_clock::duration lifetime);
    std::int64_t now_ms() const;

    db::pool& m_database;
    const clock& m_clock;
    std::string m_client_id;
    std::string m_client_secret;
    std::string m_redirect_uri;
    std::size_t m_max_pending;
};

} // namespace quillet::service::auth
