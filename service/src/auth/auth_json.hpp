#pragma once

#include "auth/auth_repository.hpp"
#include "auth/principal.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet::service::auth {

// A person as the sign-in answers and `GET /auth/me` show them.
nlohmann::json user_json(const user_record& user);

// `GET /auth/me`: the person, with the organisation and role of the caller's session.
nlohmann::json me_json(const user_record& user, const principal& caller);

// How a token answer names the organisation's week start: the browser refresh says
// `week_start_day`; the app endpoints answer the org exactly as the app stores it, `weekStartDay`.
enum class org_shape {
    browser,
    stored
};

// The tokens a sign-in or refresh hands out; apps also get the next refresh token.
struct issued_tokens {
    std::string access_token;
    std::int64_t expires_in = 0;
    std::optional<std::string> refresh_token;
};

// A token answer: the tokens, the person and their organisation.
nlohmann::json token_json(const issued_tokens& tokens, const user_record& user, const membership_record& membership,
                          org_shape shape);

// Whether new organisations may sign up, and the regions offered.
nlohmann::json availability_json(bool self_signup, const std::vector<std::string>& regions);

// The person's signed-in app installations.
nlohmann::json sessions_json(const std::vector<session_record>& sessions);

// An app trading its sign-in code (`POST /auth/native/exchange`).
struct native_exchange_request {
    std::string code;
    std::string code_verifier;
    std::string installation_id;
    std::optional<std::string> device_name;
};
void from_json(const nlohmann::json& body, native_exchange_request& request);

// An app rotating its refresh token (`POST /auth/native/refresh`).
struct native_refresh_request {
    std::string refresh_token;
    std::string installation_id;
    std::optional<std::string> device_name;
};
void from_json(const nlohmann::json& body, native_refresh_request& request);

} // namespace quillet::service::auth
