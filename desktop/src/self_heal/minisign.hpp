#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillet::self_heal::minisign {

using key_id = std::array<std::uint8_t, 8>;

struct public_key {
    key_id id{};
    std::array<std::uint8_t, 32> key{};
};

enum class signature_algorithm {
    // "Ed": the signature covers the file itself.
    legacy,
    // "ED": the signature covers the file's BLAKE2b-512 hash.
    prehashed,
};

struct signature {
    signature_algorithm algorithm = signature_algorithm::prehashed;
    key_id id{};
    std::array<std::uint8_t, 64> file_signature{};
    std::string trusted_comment;
    // Covers file_signature followed by the trusted comment.
    std::array<std::uint8_t, 64> global_signature{};
};

// A public key as a minisign public key file, that file's text in base64 (the form the
// shell is configured with), or the bare key line.
result<public_key> parse_public_key(std::string_view text);

// A signature as a minisign signature file or that file's text in base64 (the form the
// update feed carries).
result<signature> parse_signature(std::string_view text);

// Checks both the file signature and the trusted comment's global signature.
status verify(const public_key& key, const signature& sig, std::span<const std::uint8_t> data);

// Parses and verifies in one step.
status verify(std::string_view public_key_text, std::string_view signature_text, std::span<const std::uint8_t> data);

// Key ids as minisign prints them: the 8 bytes as a little-endian number in upper-case hex.
std::string key_id_text(const key_id& id);

// Signing, for the release tool and for tests that make their own keys.
struct key_pair {
    // A minisign public key file and an unencrypted minisign secret key file.
    std::string public_key_file;
    std::string secret_key_file;
};

key_pair generate_key_pair();

// The signature file for `data`, made with a secret key file from generate_key_pair().
result<std::string> sign(std::string_view secret_key_file, std::span<const std::uint8_t> data,
                         std::string_view trusted_comment,
                         signature_algorithm algorithm = signature_algorithm::prehashed);

std::string to_base64(std::string_view bytes);
result<std::string> from_base64(std::string_view text);

} // namespace quillet::self_heal::minisign
