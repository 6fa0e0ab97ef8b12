// The libsodium calls of the update-signature code, implemented with libgcrypt for the
// Windows build (there is no libsodium for it). Only what minisign.cpp uses is here, with
// libsodium's conventions, so the signature code is the same on every platform.
#include <sodium.h>

#include <gcrypt.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct sexp_deleter {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using sexp_ptr = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, sexp_deleter>;

constexpr std::size_t ed25519_key_bytes = 32;

sexp_ptr build(const char* format, auto... values)
{
    gcry_sexp_t sexp = nullptr;
    if (gcry_sexp_build(&sexp, nullptr, format, values...) != 0) {
        return nullptr;
    }
    return sexp_ptr(sexp);
}

// The value of the token `name` inside `sexp` as exactly `size` bytes; libgcrypt writes
// Ed25519 points with a 0x40 prefix byte in some versions, which is dropped.
bool copy_token(gcry_sexp_t sexp, const char* name, unsigned char* out, std::size_t size)
{
    sexp_ptr token(gcry_sexp_find_token(sexp, name, 0));
    if (!token) {
        return false;
    }
    std::size_t length = 0;
    const char* data = gcry_sexp_nth_data(token.get(), 1, &length);
    if (data == nullptr) {
        return false;
    }
    if (length == size + 1 && static_cast<unsigned char>(data[0]) == 0x40) {
        ++data;
        --length;
    }
    if (length != size) {
        return false;
    }
    std::memcpy(out, data, size);
    return true;
}

// libgcrypt stores S-expression values with a 16-bit length, so a longer message cannot
// be passed (it would corrupt the expression). Such messages are refused: update
// signatures cover the 64-byte BLAKE2b hash of the package, not the package itself.
constexpr unsigned long long max_message_bytes = 0xFFFF;

sexp_ptr message_sexp(const unsigned char* m, unsigned long long mlen)
{
    if (mlen > max_message_bytes) {
        return nullptr;
    }
    return build("(data (flags eddsa) (hash-algo sha512) (value %b))", static_cast<int>(mlen), m);
}

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

extern "C" {

int sodium_init(void)
{
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
        return -1;
    }
    // Keys live only briefly in ordinary memory, which is wiped after use; libgcrypt's
    // locked secure memory is not needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return 0;
}

void sodium_memzero(void* pnt, size_t len)
{
    volatile auto* bytes = static_cast<volatile unsigned char*>(pnt);
    for (size_t i = 0; i < len; ++i) {
        bytes[i] = 0;
    }
}

void randombytes_buf(void* buf, size_t size)
{
    gcry_randomize(buf, size, GCRY_STRONG_RANDOM);
}

int crypto_generichash(unsigned char* out, size_t outlen, const unsigned char* in, unsigned long long inlen,
                       const unsigned char* key, size_t keylen)
{
    if (key != nullptr && keylen != 0) {
        return -1;
    }
    int algorithm = 0;
    switch (outlen) {
    case 20:
        algorithm = GCRY_MD_BLAKE2B_160;
        break;
    case 32:
        algorithm = GCRY_MD_BLAKE2B_256;
        break;
    case 48:
        algorithm = GCRY_MD_BLAKE2B_384;
        break;
    case 64:
        algorithm = GCRY_MD_BLAKE2B_512;
        break;
    default:
        return -1;
    }
    gcry_md_hash_buffer(algorithm, out, in, static_cast<size_t>(inlen));
    return 0;
}

int crypto_sign_keypair(unsigned char* pk, unsigned char* sk)
{
    auto parameters = build("(genkey (ecc (curve Ed25519) (flags eddsa)))");
    gcry_sexp_t generated = nullptr;
    if (!parameters || gcry_pk_genkey(&generated, parameters.get()) != 0) {
        return -1;
    }
    sexp_ptr pair(generated);
    sexp_ptr secret(gcry_sexp_find_token(pair.get(), "private-key", 0));
    if (!secret || !copy_token(secret.get(), "d", sk, ed25519_key_bytes) ||
        !copy_token(secret.get(), "q", pk, ed25519_key_bytes)) {
        sodium_memzero(sk, 2 * ed25519_key_bytes);
        return -1;
    }
    std::memcpy(sk + ed25519_key_bytes, pk, ed25519_key_bytes);
    return 0;
}

int crypto_sign_detached(unsigned char* sig, unsigned long long* siglen_p, const unsigned char* m,
                         unsigned long long mlen, const unsigned char* sk)
{
    if (siglen_p != nullptr) {
        *siglen_p = 0;
    }
    auto key =
        build("(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", static_cast<int>(ed25519_key_bytes),
              sk + ed25519_key_bytes, static_cast<int>(ed25519_key_bytes), sk);
    auto data = message_sexp(m, mlen);
    gcry_sexp_t signed_value = nullptr;
    if (!key || !data || gcry_pk_sign(&signed_value, data.get(), key.get()) != 0) {
        return -1;
    }
    sexp_ptr result(signed_value);
    if (!copy_token(result.get(), "r", sig, 32) || !copy_token(result.get(), "s", sig + 32, 32)) {
        return -1;
    }
    if (siglen_p != nullptr) {
        *siglen_p = 64;
    }
    return 0;
}

int crypto_sign_verify_detached(const unsigned char* sig, const unsigned char* m, unsigned long long mlen,
                                const unsigned char* pk)
{
    auto key =
        build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", static_cast<int>(ed25519_key_bytes), pk);
    auto signature = build("(sig-val (eddsa (r %b) (s %b)))", 32, sig, 32, sig + 32);
    auto data = message_sexp(m, mlen);
    if (!key || !signature || !data) {
        return -1;
    }
    return gcry_pk_verify(signature.get(), data.get(), key.get()) == 0 ? 0 : -1;
}

size_t sodium_base64_encoded_len(size_t bin_len, int)
{
    return (bin_len + 2) / 3 * 4 + 1;
}

char* sodium_bin2base64(char* b64, size_t b64_maxlen, const unsigned char* bin, size_t bin_len, int variant)
{
    if (b64_maxlen < sodium_base64_encoded_len(bin_len, variant)) {
        return nullptr;
    }
    size_t out = 0;
    for (size_t i = 0; i < bin_len; i += 3) {
        const std::uint32_t group = (std::uint32_t{bin[i]} << 16) |
                                    (i + 1 < bin_len ? std::uint32_t{bin[i + 1]} << 8 : 0) |
                                    (i + 2 < bin_len ? std::uint32_t{bin[i + 2]} : 0);
        b64[out++] = base64_alphabet[(group >> 18) & 63];
        b64[out++] = base64_alphabet[(group >> 12) & 63];
        b64[out++] = i + 1 < bin_len ? base64_alphabet[(group >> 6) & 63] : '=';
        b64[out++] = i + 2 < bin_len ? base64_alphabet[group & 63] : '=';
    }
    b64[out] = '\0';
    return b64;
}

// Decodes up to the first character that is not base64, then expects exactly the padding
// the data needs. As in libsodium, stopping early is an error unless the caller asked
// where decoding ended.
int sodium_base642bin(unsigned char* bin, size_t bin_maxlen, const char* b64, size_t b64_len, const char* ignore,
                      size_t* bin_len, const char** b64_end, int)
{
    if (ignore != nullptr) {
        return -1;
    }
    size_t position = 0;
    size_t written = 0;
    std::uint32_t accumulator = 0;
    unsigned bits = 0;
    int status = 0;
    for (; position < b64_len; ++position) {
        const int value = base64_value(b64[position]);
        if (value < 0) {
            break;
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (written >= bin_maxlen) {
                status = -1;
                break;
            }
            bin[written++] = static_cast<unsigned char>(accumulator >> bits);
        }
    }
    if (status == 0 && (bits > 4 || (accumulator & ((1u << bits) - 1)) != 0)) {
        status = -1;
    }
    if (status == 0) {
        for (unsigned padding = bits / 2; padding > 0; --padding) {
            if (position >= b64_len || b64[position] != '=') {
                status = -1;
                break;
            }
            ++position;
        }
    }
    if (status != 0) {
        written = 0;
    } else if (b64_end == nullptr && position != b64_len) {
        status = -1;
        written = 0;
    }
    if (b64_end != nullptr) {
        *b64_end = b64 + position;
    }
    if (bin_len != nullptr) {
        *bin_len = written;
    }
    return status;
}

} // extern "C"
