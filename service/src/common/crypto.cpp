/*
 * Wraps OpenSSL for secure random bytes, SHA-256, HMAC-SHA-256 and a comparison whose timing does
 * not depend on content, and adds hex and unpadded base64url codecs. A random token is random
 * bytes in base64url. token_hash turns a token into the hex SHA-256 form in which it is stored.
 * Digests come back as raw byte strings.
 */
#include "common/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace quillet::service::crypto {

std::string random_bytes(std::size_t count)
{
    std::string out(count, '\0');
    // A zero count returns an empty string without calling the generator, and a generator failure
    // throws instead of returning the zeroed buffer.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("secure random generator failed");
    }
    return out;
}

std::string random_token(std::size_t bytes)
{
    // The default 32 bytes encode to 43 characters: ten full groups of four, plus three for the
    // last two bytes.
    return base64url_encode(random_bytes(bytes));
}

std::string sha256(std::string_view data)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string hmac_sha256(std::string_view key, std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest.data(), &length);
    // HMAC sets length to the digest size, 32 for SHA-256, so only those bytes are kept.
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High nibble first, so byte 0xA7 becomes "a7", two characters per byte.
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}

std::string token_hash(std::string_view token)
{
    return hex(sha256(token));
}

namespace {
// A character's position is its 6-bit value, and decode_char maps characters back the same way.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int decode_char(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}
} // namespace

std::string base64url_encode(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes are packed into 24 bits, then split into four 6-bit indices starting from
        // the top.
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One trailing byte needs 2 characters and two trailing bytes need 3; no '=' padding is added.
    if (rest == 1) {
        const std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
    } else if (rest == 2) {
        const std::uint32_t n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
    }
    return out;
}

bool base64url_decode(std::string_view text, std::string& out)
{
    // A length of 4k+1 leaves one final character, only 6 bits, which cannot make a byte.
    if (text.size() % 4 == 1)
        return false;
    out.clear();
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = decode_char(c);
        if (v < 0)
            return false;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // A byte goes out as soon as 8 bits have gathered; older bits that shift off the top were
        // already emitted.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    // Leftover bits must be zero, otherwise two texts would decode to the same bytes.
    return (buffer & ((1u << bits) - 1)) == 0;
}

bool constant_time_equal(std::string_view a, std::string_view b)
{
    // Different lengths return at once, so only the comparison of the content is
    // timing-independent.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quillet::service::crypto
