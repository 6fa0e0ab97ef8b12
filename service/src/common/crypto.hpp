#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::service::crypto {

// Bytes from the operating system's secure generator.
std::string random_bytes(std::size_t count);
// A random token of `bytes` bytes, base64url-encoded without padding.
std::string random_token(std::size_t bytes = 32);

std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string hex(std::string_view bytes);
// Hex SHA-256, the form in which tokens and codes are stored.
std::string token_hash(std::string_view token);

std::string base64url_encode(std::string_view bytes);
// Strict: only the base64url alphabet, no padding. Returns false on anything else.
bool base64url_decode(std::string_view text, std::string& out);

// Comparison whose duration does not depend on where the inputs differ.
bool constant_time_equal(std::string_view a, std::string_view b);

} // namespace quillet::service::crypto
