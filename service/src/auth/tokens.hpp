#pragma once

#include "common/time.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillet::service::auth {

struct access_claims {
    std::string user_id;
    std::string org_id;
    std::string role;
    std::string session_id;
    std::int64_t issued_at = 0;
    std::int64_t expires_at = 0;
};

// Short-lived access tokens in the compact JWT form, signed with HMAC-SHA256.
class token_signer {
public:
    token_signer(std::string secret, const clock& time, std::chrono::seconds lifetime = std::chrono::minutes(15));

    std::string issue(const access_claims& claims) const;
    // The claims of a well-formed, correctly signed, unexpired token; nothing otherwise.
    std::optional<access_claims> verify(const std::string& token) const;
    std::chrono::seconds lifetime() const { return m_lifetime; }

private:
    std::string m_secret;
    const clock& m_clock;
    std::chrono::seconds m_lifetime;
};

} // namespace quillet::service::auth
