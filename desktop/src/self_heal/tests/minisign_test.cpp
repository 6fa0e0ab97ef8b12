/*
 * Tests the minisign verifier, signer and parsers. Reference signature files in both algorithms
 * must verify from file text, from base64 and with a bare key line. Changed data and an edited
 * trusted comment must each fail with their own message. Signatures made with generate_key_pair
 * and sign are checked in both algorithms and must be refused under a second key. Malformed keys,
 * signatures and secret keys must each give one fixed error text.
 */
#include <gtest/gtest.h>

#include "self_heal/minisign.hpp"

namespace quillet::self_heal::minisign {
namespace {

// Reinterprets the characters as bytes without copying, so the span is valid only while the viewed
// text's storage lives.
std::span<const std::uint8_t> bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Made once with the reference minisign tool, so the format is checked against it and not
// only against our own signer.
constexpr std::string_view reference_public_key = "untrusted comment: minisign public key E7CCB49E0D6A98C4\n"
                                                  "RWTEmGoNnrTM5yoh7F3xMfAVGDPN0tEEbCI/K6gp6IHhJDlgcASfXENQ\n";
constexpr std::string_view reference_data = "quillet update package\n";
constexpr std::string_view reference_prehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUTEmGoNnrTM5/n+L2ddYndPGpOo9pmXPcBFY3SN7LsbxvgxFyzrtEq6vwJTYWGXRMJSuvx4O0yQ3Zb0lt5/TaG8iDEgtT4ADAI=\n"
    "trusted comment: timestamp:1765000000\tfile:pkg\n"
    "RimM3/0H+63z3aiNsl4kCKow4S+RNIIpqXKOHlfefBAJA/lEclufOZLywjrpE0VJnLbnhBbUmOAzNSPdy2zvDQ==\n";
constexpr std::string_view reference_legacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWTEmGoNnrTM5+vvXenDbNiqVS44rvrMLzMOJ0uEs12RJ2J26FuZ8I72dKPLFQ//0xAVoU1/Tmz247nCmTWtKKFHbxBgiXm9Rws=\n"
    "trusted comment: legacy vector\n"
    "xUk2G8vGvTWyRnruFPwqeLfUByFEU7Bua/NPfDqdRBJ2Q8rq9OA/Nb4UAN9YyS8PsLAV8TfxoKS0vsbZGgOABQ==\n";

TEST(Minisign, ReferenceSignaturesVerifyInEveryForm)
{
    // Each reference file is verified three ways: as file text, as base64 of the file, and with
    // only the base64 key line given in place of the public key file.
    for (const auto signature : {reference_prehashed, reference_legacy}) {
        EXPECT_TRUE(verify(reference_public_key, signature, bytes(reference_data)));
        // The configured key and the feed's signature are base64 of the files.
        EXPECT_TRUE(verify(to_base64(reference_public_key), to_base64(signature), bytes(reference_data)));
        EXPECT_TRUE(
            verify("RWTEmGoNnrTM5yoh7F3xMfAVGDPN0tEEbCI/K6gp6IHhJDlgcASfXENQ", signature, bytes(reference_data)));
    }
    // verify is never told the algorithm; parse_signature reads it from the signature file itself.
    EXPECT_EQ(parse_signature(reference_legacy)->algorithm, signature_algorithm::legacy);
    EXPECT_EQ(parse_signature(reference_prehashed)->algorithm, signature_algorithm::prehashed);
    // key_id_text must render the id as the same hex text that the key file's untrusted comment
    // carries.
    EXPECT_EQ(key_id_text(parse_public_key(reference_public_key)->id), "E7CCB49E0D6A98C4");
    // The key file is 113 bytes: a 56-byte comment line and a 56-character key line plus newline.
    // ceil(113/3)*4 = 152, so to_base64 must pad the last partial group.
    EXPECT_EQ(to_base64(reference_public_key).size(), 152u);
}

TEST(Minisign, ChangedDataOrCommentIsRejected)
{
    // Appending one byte and cutting the data to 10 bytes must give the same mismatch text, for
    // the prehashed and the legacy file respectively.
    auto changed = verify(reference_public_key, reference_prehashed, bytes("quillet update package!\n"));
    EXPECT_EQ(changed.error_text(), "the update signature does not match the downloaded file");

    auto truncated = verify(reference_public_key, reference_legacy, bytes(reference_data.substr(0, 10)));
    EXPECT_EQ(truncated.error_text(), "the update signature does not match the downloaded file");

    std::string forged(reference_prehashed);
    // Only one digit inside the trusted comment changes and the data is untouched, so the refusal
    // must come from the global signature over the comment.
    forged.replace(forged.find("1765000000"), 10, "1865000000");
    EXPECT_EQ(verify(reference_public_key, forged, bytes(reference_data)).error_text(),
              "the update signature's trusted comment has been altered");
}

TEST(Minisign, OwnSignaturesVerifyAndOtherKeysDoNot)
{
    const auto one = generate_key_pair();
    const auto two = generate_key_pair();
    const std::string data(100'000, 'x');
    for (auto algorithm : {signature_algorithm::prehashed, signature_algorithm::legacy}) {
        // Both algorithms sign the same 100000-byte data, and parse_signature must return the
        // trusted comment unchanged.
        auto signature = sign(one.secret_key_file, bytes(data), "release 0.2.0", algorithm);
        ASSERT_TRUE(signature) << signature.error_text();
        EXPECT_TRUE(verify(one.public_key_file, *signature, bytes(data)));
        EXPECT_EQ(parse_signature(*signature)->trusted_comment, "release 0.2.0");
        const auto other = verify(two.public_key_file, *signature, bytes(data));
        ASSERT_FALSE(other);
        // Only a substring is checked, so the rest of the message may vary.
        EXPECT_NE(other.error_text().find("signed with another key"), std::string::npos);
    }
}

TEST(Minisign, SignerRejectsBadKeysAndComments)
{
    const auto pair = generate_key_pair();
    // A public key file, or an empty string, in the secret key's place must be refused as a format
    // error before anything is signed.
    EXPECT_EQ(sign(pair.public_key_file, bytes("x"), "c").error_text(), "not a minisign secret key");
    EXPECT_EQ(sign("", bytes("x"), "c").error_text(), "not a minisign secret key");
    // A comment containing a newline is refused, since the signature file holds the trusted
    // comment on one line.
    EXPECT_EQ(sign(pair.secret_key_file, bytes("x"), "two\nlines").error_text(),
              "the trusted comment must be one line of at most 1024 bytes");

    // Flip one byte of the secret key: the checksum catches it.
    auto lines = pair.secret_key_file;
    // The secret key file is taken as a comment line, a base64 line and a final newline. The
    // base64 line is cut out without that newline, the low bit of byte 100 is flipped, and the
    // line is re-encoded.
    const auto second_line = lines.find('\n') + 1;
    auto raw = *from_base64(lines.substr(second_line, lines.size() - second_line - 1));
    raw[100] = static_cast<char>(raw[100] ^ 1);
    const auto damaged = lines.substr(0, second_line) + to_base64(raw) + "\n";
    EXPECT_EQ(sign(damaged, bytes("x"), "c").error_text(), "the secret key is damaged (checksum mismatch)");
}

TEST(Minisign, MalformedInputIsRejectedWithAClearText)
{
    // Each text is malformed differently: empty, not base64, base64 of other text, a too-short
    // signature line, a file cut before its trusted comment, and lines of wrong length. All must
    // give the one format message.
    const std::vector<std::string> signatures = {
        "",
        "garbage",
        "dW50cnVzdGVk", // base64 of text that is not a signature file
        "untrusted comment: x\nRUQ=\ntrusted comment: y\nAAAA\n",
        std::string(reference_prehashed.substr(0, reference_prehashed.rfind("trusted comment"))),
        "untrusted comment: x\n" + std::string(100, 'A') + "\ntrusted comment: y\n" + std::string(88, 'A') + "\n",
    };
    for (const auto& text : signatures) {
        auto parsed = parse_signature(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error_text(), "the update signature is not in minisign format") << text;
    }

    std::string unknown(reference_prehashed);
    const auto at = unknown.find("RUTE");
    // Only the algorithm bytes change, so the error must name the algorithm rather than the
    // format.
    unknown.replace(at, 4, "RXTE"); // "Ed"/"ED" becomes another pair of bytes
    EXPECT_EQ(parse_signature(unknown).error_text(), "the update signature uses an unknown algorithm");

    // Each key fails differently: empty, a bare line that is too short, a comment with no key
    // line, and a key line cut short.
    for (const auto* key : {"", "RWQ=", "untrusted comment: x\n", "untrusted comment: x\nRWTEmGoN\n"}) {
        EXPECT_EQ(parse_public_key(key).error_text(), "the update public key is not a minisign public key") << key;
    }
}

} // namespace
} // namespace quillet::self_heal::minisign
