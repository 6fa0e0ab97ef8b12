/*
 * Reads and writes minisign public key, secret key and signature files with libsodium's Ed25519
 * signatures and BLAKE2b hashes. Parsers accept the file text or that text in base64, split it
 * into lines and decode each base64 line. Once the decoded length is checked, they copy fields
 * from fixed offsets into arrays. verify checks the file signature, made over the data or its
 * BLAKE2b-512 hash, and then the global signature over the file signature plus the trusted
 * comment. sign and generate_key_pair write these same formats.
 */
#include "self_heal/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace quillet::self_heal::minisign {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// The longest comment line parse_signature accepts and the longest trusted comment sign will
// write.
constexpr std::size_t max_comment = 1024;

// sodium_init runs once per process through call_once, and a negative result stops the program.
void ensure_sodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            std::abort(); // no usable random source; nothing can be signed or checked
        }
    });
}

// Splits on \n, drops one trailing \r per line and removes trailing empty lines while keeping
// empty lines inside. For example, "a\r\nb\n\n" gives {"a", "b"}, and an empty text gives no
// lines. The views point into text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text = text.substr(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// Strips spaces, tabs, CR and LF from both ends; from_base64 rejects such characters, so each line
// is trimmed before decoding.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// The file text itself, or the file text recovered from its base64 form.
result<std::string> unwrap(std::string_view text)
{
    // Text that already starts with the untrusted comment is used as it is. Otherwise the whole
    // trimmed text must decode from base64 to text that starts with that prefix.
    const auto trimmed = trim(text);
    if (trimmed.starts_with(untrusted_prefix)) {
        return std::string(trimmed);
    }
    auto decoded = from_base64(trimmed);
    if (!decoded || !std::string_view(*decoded).starts_with(untrusted_prefix)) {
        return make_error("not in minisign format");
    }
    return decoded;
}

// Copies N bytes starting at offset. Nothing here checks the length, so every caller checks the
// decoded size first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes, std::size_t offset)
{
    std::memcpy(out.data(), bytes.data() + offset, N);
}

std::string as_text(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Unkeyed BLAKE2b with a 64-byte output, the hash that the prehashed algorithm signs.
std::array<std::uint8_t, 64> blake2b_512(std::span<const std::uint8_t> data)
{
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    return hash;
}

} // namespace

std::string to_base64(std::string_view bytes)
{
    ensure_sodium();
    // The encoded length counts a terminating NUL, which the resize by strlen then drops.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

result<std::string> from_base64(std::string_view text)
{
    ensure_sodium();
    // Every 4 characters decode to at most 3 bytes, and 3 more cover a partial group. So 56
    // characters get 45 bytes of room and yield 42.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return make_error("not valid base64");
    }
    out.resize(length);
    return out;
}

std::string key_id_text(const key_id& id)
{
    std::string out;
    char digit[3];
    // Bytes are printed from last to first, so an id of bytes 01 02 through 08 prints as
    // 0807060504030201.
    for (std::size_t i = id.size(); i-- > 0;) {
        std::snprintf(digit, sizeof digit, "%02X", id[i]);
        out += digit;
    }
    return out;
}

result<public_key> parse_public_key(std::string_view text)
{
    const auto invalid = make_error("the update public key is not a minisign public key");
    std::string_view key_line;
    std::string file;
    const auto trimmed = trim(text);
    // A bare key line is 56 base64 characters, the encoding of 42 bytes: "Ed", 8 id bytes and the
    // 32-byte key.
    if (trimmed.size() == 56 && !trimmed.starts_with(untrusted_prefix)) {
        key_line = trimmed;
    } else {
        auto unwrapped = unwrap(trimmed);
        if (!unwrapped) {
            return invalid;
        }
        // file owns the decoded text that lines and key_line view, so it must live at this scope.
        file = std::move(*unwrapped);
        const auto lines = lines_of(file);
        // A key file holds exactly the untrusted comment and the key line.
        if (lines.size() != 2) {
            return invalid;
        }
        key_line = trim(lines[1]);
    }
    auto raw = from_base64(key_line);
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
        return invalid;
    }
    public_key key;
    copy_into(key.id, *raw, 2);
    copy_into(key.key, *raw, 10);
    return key;
}

result<signature> parse_signature(std::string_view text)
{
    const auto invalid = make_error("the update signature is not in minisign format");
    auto file = unwrap(text);
    if (!file) {
        return invalid;
    }
    const auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[2].starts_with(trusted_prefix) || lines[0].size() > max_comment ||
        lines[2].size() > max_comment + trusted_prefix.size()) {
        return invalid;
    }
    auto raw = from_base64(trim(lines[1]));
    // 74 bytes: 2 algorithm bytes, 8 id bytes and a 64-byte signature.
    if (!raw || raw->size() != 74) {
        return invalid;
    }
    signature sig;
    if (raw->compare(0, 2, "Ed") == 0) {
        sig.algorithm = signature_algorithm::legacy;
    } else if (raw->compare(0, 2, "ED") == 0) {
        sig.algorithm = signature_algorithm::prehashed;
    } else {
        return make_error("the update signature uses an unknown algorithm");
    }
    copy_into(sig.id, *raw, 2);
    copy_into(sig.file_signature, *raw, 10);
    // The comment is kept without its prefix, because those are the bytes the global signature
    // covers.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = from_base64(trim(lines[3]));
    if (!global || global->size() != 64) {
        return invalid;
    }
    copy_into(sig.global_signature, *global, 0);
    return sig;
}

status verify(const public_key& key, const signature& sig, std::span<const std::uint8_t> data)
{
    ensure_sodium();
    // The key id is compared first, so a wrong key gets its own message instead of a bad-signature
    // error.
    if (sig.id != key.id) {
        return make_error("the update was signed with another key (key id " + key_id_text(sig.id) + ", expected " +
                          key_id_text(key.id) + ")");
    }
    int checked = -1;
    if (sig.algorithm == signature_algorithm::prehashed) {
        const auto hash = blake2b_512(data);
        checked = crypto_sign_verify_detached(sig.file_signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        checked = crypto_sign_verify_detached(sig.file_signature.data(), data.data(), data.size(), key.key.data());
    }
    // crypto_sign_verify_detached returns 0 only for a matching signature.
    if (checked != 0) {
        return make_error("the update signature does not match the downloaded file");
    }
    // The global message is the 64 file-signature bytes followed by the trusted comment, built the
    // same way sign builds it; changing either one breaks the check.
    std::vector<std::uint8_t> global_message(sig.file_signature.begin(), sig.file_signature.end());
    global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0) {
        return make_error("the update signature's trusted comment has been altered");
    }
    return ok();
}

status verify(std::string_view public_key_text, std::string_view signature_text, std::span<const std::uint8_t> data)
{
    auto key = parse_public_key(public_key_text);
    if (!key) {
        return key.failure();
    }
    auto sig = parse_signature(signature_text);
    if (!sig) {
        return sig.failure();
    }
    return verify(*key, *sig, data);
}

key_pair generate_key_pair()
{
    ensure_sodium();
    std::array<std::uint8_t, 32> pk{};
    std::array<std::uint8_t, 64> sk{};
    crypto_sign_keypair(pk.data(), sk.data());
    key_id id{};
    // The key id is random and is not derived from the key.
    randombytes_buf(id.data(), id.size());

    // 42 bytes, the layout parse_public_key reads.
    std::string public_raw = "Ed" + as_text(id) + as_text(pk);

    // An unencrypted minisign secret key: algorithm, no key derivation, BLAKE2b checksum.
    std::string secret_raw = "Ed";
    secret_raw += std::string(2, '\0');
    secret_raw += "B2";
    secret_raw += std::string(32 + 8 + 8, '\0'); // salt, opslimit, memlimit: unused
    // keynum is the 8-byte id followed by the 64-byte secret key. The 32-byte checksum covers "Ed"
    // plus keynum, the same check sign repeats, and the whole secret key comes to 158 bytes.
    std::string keynum = as_text(id) + as_text(sk);
    std::array<std::uint8_t, 32> checksum{};
    const std::string checked = "Ed" + keynum;
    crypto_generichash(checksum.data(), checksum.size(), reinterpret_cast<const unsigned char*>(checked.data()),
                       checked.size(), nullptr, 0);
    secret_raw += keynum + as_text(checksum);
    // The working copies of the secret key are wiped once they are written into secret_raw.
    sodium_memzero(sk.data(), sk.size());
    sodium_memzero(keynum.data(), keynum.size());

    key_pair pair;
    pair.public_key_file =
        "untrusted comment: minisign public key " + key_id_text(id) + "\n" + to_base64(public_raw) + "\n";
    pair.secret_key_file =
        "untrusted comment: quillet-sign-update secret key " + key_id_text(id) + "\n" + to_base64(secret_raw) + "\n";
    sodium_memzero(secret_raw.data(), secret_raw.size());
    return pair;
}

result<std::string> sign(std::string_view secret_key_file, std::span<const std::uint8_t> data,
                         std::string_view trusted_comment, signature_algorithm algorithm)
{
    ensure_sodium();
    const auto invalid = make_error("not a minisign secret key");
    const auto lines = lines_of(trim(secret_key_file));
    // Only the plain two-line file is read here; unlike public keys, a base64-wrapped file is not
    // accepted.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return invalid;
    }
    auto raw = from_base64(trim(lines[1]));
    if (!raw || raw->size() != 158 || raw->compare(0, 2, "Ed") != 0 || raw->compare(4, 2, "B2") != 0) {
        return invalid;
    }
    // Bytes 2 and 3 name the key derivation. Zero bytes mean the key is stored unencrypted, as
    // generate_key_pair writes it.
    if ((*raw)[2] != '\0' || (*raw)[3] != '\0') {
        sodium_memzero(raw->data(), raw->size());
        return make_error("encrypted secret keys are not supported; make a key pair with this tool");
    }
    // A line break would split the trusted comment and break the four-line signature layout; the
    // 1024 limit matches parse_signature.
    if (trusted_comment.find('\n') != std::string_view::npos || trusted_comment.find('\r') != std::string_view::npos ||
        trusted_comment.size() > max_comment) {
        return make_error("the trusted comment must be one line of at most 1024 bytes");
    }
    // 54 bytes of algorithm, key derivation, checksum algorithm, salt, opslimit and memlimit. The
    // id follows at 54, the secret key at 62 and the checksum at 126.
    const std::size_t keynum_at = 2 + 2 + 2 + 32 + 8 + 8;
    key_id id{};
    std::array<std::uint8_t, 64> sk{};
    std::array<std::uint8_t, 32> stored_checksum{};
    copy_into(id, *raw, keynum_at);
    copy_into(sk, *raw, keynum_at + 8);
    copy_into(stored_checksum, *raw, keynum_at + 72);
    std::array<std::uint8_t, 32> checksum{};
    const std::string checked = "Ed" + raw->substr(keynum_at, 72);
    crypto_generichash(checksum.data(), checksum.size(), reinterpret_cast<const unsigned char*>(checked.data()),
                       checked.size(), nullptr, 0);
    // The decoded key is wiped as soon as its fields are copied, before the checksum is compared.
    sodium_memzero(raw->data(), raw->size());
    if (checksum != stored_checksum) {
        sodium_memzero(sk.data(), sk.size());
        return make_error("the secret key is damaged (checksum mismatch)");
    }

    std::array<std::uint8_t, 64> file_sig{};
    if (algorithm == signature_algorithm::prehashed) {
        const auto hash = blake2b_512(data);
        crypto_sign_detached(file_sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    } else {
        crypto_sign_detached(file_sig.data(), nullptr, data.data(), data.size(), sk.data());
    }
    std::vector<std::uint8_t> global_message(file_sig.begin(), file_sig.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, 64> global_sig{};
    crypto_sign_detached(global_sig.data(), nullptr, global_message.data(), global_message.size(), sk.data());
    sodium_memzero(sk.data(), sk.size());

    // The "ED" prefix marks the hashed algorithm, which parse_signature maps back to prehashed.
    const std::string sig_raw =
        std::string(algorithm == signature_algorithm::prehashed ? "ED" : "Ed") + as_text(id) + as_text(file_sig);
    return "untrusted comment: signature from quillet-sign-update secret key\n" + to_base64(sig_raw) + "\n" +
           std::string(trusted_prefix) + std::string(trusted_comment) + "\n" + to_base64(as_text(global_sig)) + "\n";
}

} // namespace quillet::self_heal::minisign
