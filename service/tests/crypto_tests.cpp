/*
 * Unit tests for the base64url codec, SHA-256 and hex helpers, the access-token signer and the
 * lookup that maps a request path to a file under a static root. The token tests share a manual
 * clock with the signer, so advancing the clock is what moves a token towards expiry. The file
 * test builds a temporary tree, probes it with escaping and malformed paths, and removes it at the
 * end.
 */
#include "auth/tokens.hpp"
#include "common/crypto.hpp"
#include "test_server.hpp"
#include "web/static_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quillet::service {
namespace {

TEST(Base64Url, EncodesAndDecodesTheStandardVectors)
{
    // The encoder emits no '=' padding, so each input length modulo three gives a different tail.
    // The last pair covers '-' and '_', the two characters where the URL alphabet differs from
    // standard base64.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(crypto::base64url_encode(plain), encoded);
        std::string decoded;
        ASSERT_TRUE(crypto::base64url_decode(encoded, decoded)) << encoded;
        EXPECT_EQ(decoded, plain);
    }
    std::string out;
    // Refused inputs are padding, a lone character that cannot form a byte, 'Zh' (its second
    // character leaves nonzero unused low bits), the standard alphabet's '+' and '/', and
    // whitespace.
    for (const char* bad : {"Zg==", "Z", "Zh", "a+b/", "ab cd"})
        EXPECT_FALSE(crypto::base64url_decode(bad, out)) << bad;
}

TEST(Crypto, ChallengeMatchesAnIndependentlyComputedS256Pair)
{
    // Computed with: printf %s VERIFIER | openssl dgst -sha256 -binary | basenc --base64url
    EXPECT_EQ(crypto::base64url_encode(crypto::sha256("dBjftJeZ4CVP-mJ92K1qUdDKeO1Ek8JQc0tp-Zz8Ovw")),
              "FHYSFqcp3C68Z2QBWbe75bKO43F7waq2LAuhLQG7Qn0");
    EXPECT_EQ(crypto::hex(crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class TokenSigner : public ::testing::Test {
protected:
    testing::manual_clock time;
    auth::token_signer signer{"signing-secret-signing-secret-0123456789", time};
    auth::access_claims claims{"user-1", "org-1", "admin", "session-1", 0, 0};
};

TEST_F(TokenSigner, AcceptsItsOwnTokenUntilItExpires)
{
    const auto token = signer.issue(claims);
    auto verified = signer.verify(token);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->user_id, "user-1");
    EXPECT_EQ(verified->org_id, "org-1");
    EXPECT_EQ(verified->session_id, "session-1");
    // The token is still valid at 14 minutes and refused at 15, so its lifetime ends at exactly 15
    // minutes after issue.
    time.advance(std::chrono::minutes(14));
    EXPECT_TRUE(signer.verify(token));
    time.advance(std::chrono::minutes(1));
    EXPECT_FALSE(signer.verify(token));
}

TEST_F(TokenSigner, RefusesForgedAndMalformedTokens)
{
    const auto token = signer.issue(claims);
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    auth::token_signer other("another-secret-another-secret-0123456789", time);
    // A token has three dot-separated parts. This one keeps the real header and signature but
    // swaps in a payload for another user, so only the signature check can refuse it.
    const std::string forged_payload =
        token.substr(0, first + 1) +
        crypto::base64url_encode(
            R"({"sub":"user-2","org":"org-2","role":"admin","sid":"s","iat":0,"exp":99999999999})") +
        token.substr(second);
    // Swaps in a header naming no algorithm, keeping the original payload and signature.
    const std::string none_alg = crypto::base64url_encode(R"({"alg":"none","typ":"JWT"})") + token.substr(first);
    const std::string cases[] = {
        other.issue(claims), forged_payload, none_alg, token + "x", token.substr(0, second), "", "a.b.c",
        token + ".extra"};
    for (const auto& bad : cases)
        EXPECT_FALSE(signer.verify(bad)) << bad;
}

TEST(ConfinedFile, ServesOnlyRegularFilesInsideTheRoot)
{
    namespace fs = std::filesystem;
    // The random suffix keeps separate runs from colliding in the shared temp directory.
    const auto base = fs::temp_directory_path() / ("quillet-confined-" + crypto::hex(crypto::random_bytes(4)));
    fs::create_directories(base / "root" / "assets");
    std::ofstream(base / "root" / "assets" / "app.js") << "js";
    std::ofstream(base / "root" / ".env") << "secret";
    std::ofstream(base / "outside.txt") << "secret";
    fs::create_symlink(base / "outside.txt", base / "root" / "link.txt");

    EXPECT_TRUE(web::confined_file(base / "root", "/assets/app.js"));
    // Each path must be refused: parent-directory escapes, a dotfile, a symlink inside the root
    // that points outside it, a directory, doubled or backslash separators, a path without its
    // leading slash, and a missing file.
    for (const char* bad : {"/../outside.txt", "/assets/../../outside.txt", "/.env", "/link.txt", "/assets",
                            "/assets//app.js", "/assets\\app.js", "assets/app.js", "/missing.js"}) {
        EXPECT_FALSE(web::confined_file(base / "root", bad)) << bad;
    }
    fs::remove_all(base);
}

} // namespace
} // namespace quillet::service
