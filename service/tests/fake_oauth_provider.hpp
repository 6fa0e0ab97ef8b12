#pragma once

#include "app/config.hpp"
#include "test_server.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <thread>

namespace quillet::service::testing {

// A stand-in for a real identity provider on a loopback port, reached through the service's
// ordinary OAuth client. It keeps no state: a code is the person's profile, base64url-encoded, and
// the access token it trades for is the same text.
class fake_oauth_provider {
public:
    fake_oauth_provider();
    ~fake_oauth_provider();

    // Points `c` at this provider for the "us" region only, with the simulated provider off.
    void configure(config& c, const std::filesystem::path& folder) const;
    static std::string code_for(const std::string& email, const std::string& name);

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// The browser's part of a sign-in through the fake provider: the start, then the provider's
// redirect back with `code`. `cookie` is the nonce cookie to send back ("" for none; by default the
// one the start set).
struct provider_round_trip {
    reply start;
    std::string state;
    std::string nonce_cookie; // "quillet_sign_in=…"
};
provider_round_trip start_sign_in(test_service& app, const std::string& query = "region=us");
reply finish_sign_in(test_service& app, const std::string& state, const std::string& code, const std::string& cookie);

} // namespace quillet::service::testing
