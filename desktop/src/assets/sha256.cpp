/*
 * Hashes text with OpenSSL's one-shot EVP digest and base64-encodes the result behind "sha256-"; a
 * failed digest throws.
 */
#include "assets/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace quillet::assets {

std::string sha256_source(std::string_view text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    // 4 * ((32 + 2) / 3) = 44 base64 characters, plus the NUL that EVP_EncodeBlock appends and
    // that written leaves out.
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
}

} // namespace quillet::assets
