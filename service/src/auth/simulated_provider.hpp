#pragma once

#include "auth/identity_provider.hpp"
#include "common/time.hpp"

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace quillet::service::auth {

// A stand-in identity provider served by the service itself: an authorise page where a person
// types a name and an email, a token endpoint and a profile endpoint, all under
// "/api/auth/simulated". The service reaches it through the ordinary oauth2_client.
class simulated_provider {
public:
    // At most `max_pending` codes and as many access tokens are kept; past that the oldest go.
    simulated_provider(const clock& time, std::string client_id, std::string client_secret,
                       std::string allowed_redirect_uri, std::size_t max_pending = 10'000);

    void register_routes(httplib::Server& server);
    // Settings for an oauth2_client that talks to this provider at `origin`.
    oauth_settings client_settings(const std::string& origin) const;

private:
    struct grant {
        identity_profile profile;
        std::string redirect_uri;
        std::chrono::system_clock::time_point expires;
    };

    void show_form(const httplib::Request& req, httplib::Response& res);
    void submit_form(const httplib::Request& req, httplib::Response& res);
    void token(const httplib::Request& req, httplib::Response& res);
    void profile(const httplib::Request& req, httplib::Response& res);
    void purge_expired();

    const clock& m_clock;
    std::string m_client_id;
    std::string m_client_secret;
    std::string m_redirect_uri;
    std::size_t m_max_pending;
    std::mutex m_mutex;
    std::map<std::string, grant> m_codes;  // provider codes, single-use
    std::map<std::string, grant> m_tokens; // provider access tokens
};

} // namespace quillet::service::auth
