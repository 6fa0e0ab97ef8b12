/*
 * Issues and checks compact HS256 JWT access tokens. issue stamps iat from the clock and sets exp
 * to iat plus the lifetime, then appends a base64url HMAC of header.payload made with the secret.
 * verify accepts a token only if the header is byte-for-byte the fixed one, the signature matches,
 * every claim is present with the right JSON type, and the clock is still before exp.
 */
#include "auth/tokens.hpp"

#include "common/crypto.hpp"

#include <nlohmann/json.hpp>

namespace quillet::service::auth {

namespace {
const std::string& encoded_header()
{
    // Built once, so issue and verify compare against exactly the same text.
    static const std::string header = crypto::base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
    return header;
}
} // namespace

token_signer::token_signer(std::string secret, const clock& time, std::chrono::seconds lifetime)
    : m_secret(std::move(secret)), m_clock(time), m_lifetime(lifetime)
{
}

std::string token_signer::issue(const access_claims& claims) const
{
    const auto now = to_unix_seconds(m_clock.now());
    const nlohmann::json payload = {
        {"sub", claims.user_id},    {"org", claims.org_id}, {"role", claims.role},
        {"sid", claims.session_id}, {"iat", now},           {"exp", now + m_lifetime.count()},
    };
    std::string signing_input = encoded_header() + "." + crypto::base64url_encode(payload.dump());
    return signing_input + "." + crypto::base64url_encode(crypto::hmac_sha256(m_secret, signing_input));
}

std::optional<access_claims> token_signer::verify(const std::string& token) const
{
    // Oversized input is rejected before any splitting, decoding or HMAC work.
    if (token.size() > 4096)
        return std::nullopt;
    const auto first = token.find('.');
    const auto second = first == std::string::npos ? std::string::npos : token.find('.', first + 1);
    // Requires exactly two dots, that is, three segments.
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return std::nullopt;
    // Only our own header is accepted, so no token can pick another algorithm.
    if (token.compare(0, first, encoded_header()) != 0)
        return std::nullopt;
    const std::string signing_input = token.substr(0, second);
    std::string signature;
    if (!crypto::base64url_decode(std::string_view(token).substr(second + 1), signature))
        return std::nullopt;
    // The signature is checked before the payload is decoded, so an unsigned payload is never
    // parsed. The comparison takes constant time.
    if (!crypto::constant_time_equal(signature, crypto::hmac_sha256(m_secret, signing_input)))
        return std::nullopt;

    std::string payload_text;
    if (!crypto::base64url_decode(std::string_view(token).substr(first + 1, second - first - 1), payload_text)) {
        return std::nullopt;
    }
    // With exceptions off, bad JSON yields a discarded value, which fails is_object below.
    const auto payload = nlohmann::json::parse(payload_text, nullptr, false);
    if (!payload.is_object())
        return std::nullopt;
    for (const char* key : {"sub", "org", "role", "sid"}) {
        if (!payload.contains(key) || !payload[key].is_string())
            return std::nullopt;
    }
    for (const char* key : {"iat", "exp"}) {
        if (!payload.contains(key) || !payload[key].is_number_integer())
            return std::nullopt;
    }
    access_claims claims{payload["sub"],
                         payload["org"],
                         payload["role"],
                         payload["sid"],
                         payload["iat"].get<std::int64_t>(),
                         payload["exp"].get<std::int64_t>()};
    // Expiry is inclusive: a token with exp 1000 is already refused at second 1000.
    if (to_unix_seconds(m_clock.now()) >= claims.expires_at)
        return std::nullopt;
    return claims;
}

} // namespace quillet::service::auth
