#pragma once

#include "auth/auth_json.hpp"
#include "auth/auth_repository.hpp"
#include "auth/identity_provider.hpp"
#include "auth/start_limiter.hpp"
#include "auth/tokens.hpp"
#include "common/time.hpp"
#include "db/database.hpp"
#include "http/router.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::auth {

struct auth_settings {
    bool self_signup = true;
    std::vector<std::string> regions = {"us", "eu", "au"};
    std::string public_origin; // where the provider sends the browser back to
    std::chrono::seconds web_session_lifetime = std::chrono::hours(24 * 30);
    std::chrono::seconds app_session_lifetime = std::chrono::hours(24 * 90);
    std::chrono::seconds code_lifetime = std::chrono::minutes(5);
    std::chrono::seconds attempt_lifetime = std::chrono::minutes(15);
    // Two windows of one app installation may refresh with the same token at once; the later one
    // within this window gets the same successor instead of ending the session.
    std::chrono::seconds refresh_grace = std::chrono::seconds(30);
    std::int64_t sign_in_starts_per_minute = 30; // per client address
};

// Where the browser goes next, and the cookies to set, if any: the browser refresh token after a
// sign-in, and at its start the nonce that ties the sign-in to this browser.
struct navigation {
    std::string location;
    std::optional<std::string> refresh_cookie;
    std::optional<std::string> sign_in_nonce;
};

constexpr const char* app_callback = "quillettime://auth/callback";

// Sign-in, token issue and refresh, and the caller's sessions.
class auth_service {
public:
    auth_service(db::pool& pool, const clock& time, const token_signer& signer,
                 std::map<std::string, identity_provider*> providers, auth_settings settings);

    navigation start(const std::string& region, const std::string& client, const std::string& app_challenge,
                     const std::string& client_address);
    // `sign_in_nonce` is the nonce cookie the browser sent; the sign-in fails unless it is the one set
    // when this sign-in started.
    navigation callback(const std::string& code, const std::string& state, const std::string& provider_error,
                        const std::string& sign_in_nonce);

    nlohmann::json browser_refresh(const std::string& refresh_cookie);
    nlohmann::json native_exchange(const native_exchange_request& request);
    nlohmann::json native_refresh(const native_refresh_request& request);
    // Ends the session behind the access token and/or the refresh cookie, whichever are valid.
    void logout(const std::optional<std::string>& bearer, const std::string& refresh_cookie);

    nlohmann::json availability() const;
    nlohmann::json me(const auth::principal& caller);
    nlohmann::json sessions(const auth::principal& caller);
    void revoke(const auth::principal& caller, const std::string& session_id);

    auth::principal authenticate(const std::string& bearer);
    const auth_settings& settings() const { return m_settings; }

private:
    struct signed_in {
        std::string user_id;
        std::string org_id;
    };
    // Resolves (or creates, when allowed) the person behind a provider profile. Throws the
    // sign-in error name ("webmail", "registration_closed") as sign_in_refused.
    signed_in resolve_account(db::connection& conn, const identity_profile& profile, const std::string& region);
    nlohmann::json token_answer(db::connection& conn, const std::string& session_id, const std::string& user_id,
                                const std::string& org_id, const std::optional<std::string>& refresh_token,
                                org_shape shape);
    // The successor a rotated token was given, when the token comes back within the grace window.
    std::optional<std::string> grace_successor(auth_repository& repo, const refresh_record& rotated,
                                               const std::string& presented);
    std::string now_text() const { return to_iso8601(m_clock.now()); }
    std::int64_t now_seconds() const { return to_unix_seconds(m_clock.now()); }

    db::pool& m_pool;
    const clock& m_clock;
    const token_signer& m_signer;
    std::map<std::string, identity_provider*> m_providers;
    auth_settings m_settings;
    start_limiter m_start_limiter;
};

// Personal webmail domains that cannot be used to sign in.
bool is_webmail_domain(const std::string& domain);

} // namespace quillet::service::auth
