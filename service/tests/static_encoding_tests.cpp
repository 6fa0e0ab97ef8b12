/*
 * Tests how the server picks and serves compressed copies of static files. choose_encoding is
 * checked directly against Accept-Encoding values, once with brotli support and once without. The
 * StaticEncoding fixture writes a small web root for the test service. Its client fetches files
 * without decompressing them, and gunzip and unbrotli decode the bodies for comparison with the
 * originals. Further cases cover incompressible files, a file replaced after start-up, and paths
 * that try to leave the web root.
 */
#include "http/compression.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#if __has_include(<brotli/decode.h>)
#include <brotli/decode.h>
// Set only when the brotli decoder header exists; otherwise unbrotli returns a marker string
// instead of decoding.
#define QUILLET_TEST_BROTLI 1
#endif

#include <fstream>

namespace quillet::service {
namespace {

namespace fs = std::filesystem;
using http::content_encoding;
using testing::test_service;

std::string gunzip(const std::string& input)
{
    z_stream stream{};
    // 15 is zlib's largest window, and adding 16 makes inflate accept only a gzip wrapper, not a
    // bare zlib stream.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return "<inflateInit2 failed>";
    // zlib declares next_in non-const even though inflate only reads it, hence the const_cast.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    std::string out;
    char buffer[16384];
    int result = Z_OK;
    // Loops while inflate makes progress; Z_STREAM_END marks a whole stream, while an error or
    // Z_BUF_ERROR on truncated input also ends the loop.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // Only the bytes inflate wrote are kept: the buffer size minus the space still free.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    // A truncated or non-gzip body becomes a marker string, which then fails the equality check in
    // the test.
    return result == Z_STREAM_END ? out : "<not a whole gzip stream>";
}

std::string unbrotli([[maybe_unused]] const std::string& input)
{
#ifdef QUILLET_TEST_BROTLI
    // The three nulls select the decoder's default allocator.
    auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::size_t available_in = input.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    std::string out;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Starting at NEEDS_MORE_OUTPUT enters the loop once. It repeats while the 16 KiB buffer fills
    // up and stops on success, on an error, or on NEEDS_MORE_INPUT when the input ends early.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t buffer[16384];
        std::size_t available_out = sizeof buffer;
        auto* next_out = buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    return result == BROTLI_DECODER_RESULT_SUCCESS ? out : "<not a whole brotli stream>";
#else
    return "<brotli unavailable>";
#endif
}

std::string decode(const std::string& encoding, const std::string& body)
{
    if (encoding == "gzip")
        return gunzip(body);
    if (encoding == "br")
        return unbrotli(body);
    // Any other value, including the empty string for an unencoded answer, passes the body through
    // unchanged.
    return body;
}

// Text that compresses well, as built scripts and styles do.
std::string script_text(const std::string& name)
{
    std::string text;
    // 400 near-identical lines give both encoders plenty of repetition, so the encoded copies come
    // out smaller, as the serving test requires.
    for (int i = 0; i < 400; ++i)
        text +=
            "export function " + name + std::to_string(i) + "(value) { return value * " + std::to_string(i) + "; }\n";
    return text;
}

class StaticEncoding : public ::testing::Test {
protected:
    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        // Binary mode keeps the bytes exact, which matters for the PNG signature and the NUL bytes
        // in icon.
        std::ofstream(file, std::ios::binary) << text;
    }
    // The answer as it crossed the wire: the client must not undo the encoding.
    httplib::Result raw_get(const std::string& path, const std::string& accept_encoding)
    {
        httplib::Client client("127.0.0.1", app.port());
        client.set_read_timeout(10);
        // Without this the client would inflate the body itself, and the test could not see what
        // crossed the wire.
        client.set_decompress(false);
        return client.Get(path, {{"Accept-Encoding", accept_encoding}});
    }

    const std::string script = script_text("entry");
    // The runs of spaces make the styles and the page compress well despite having little real
    // content.
    const std::string styles = std::string(":root { color: black; }\n") + std::string(3000, ' ') + "body{}";
    const std::string page = "<!doctype html><html><head><title>Quillet Time</title></head><body><div id=root>" +
                             std::string(2000, ' ') + "</div></body></html>";
    // The test for incompressible files expects this sent unencoded even though 4000 zero bytes
    // would shrink, so the choice cannot rest on size alone.
    const std::string icon = "\x89PNG\r\n\x1a\n" + std::string(4000, '\0');
    // The lambda fills in the config, writing the web root beside the database folder, so the
    // files exist before the encodings that the comments below say are made at start-up.
    test_service app{[this](config& c) {
        const auto base = fs::path(c.db_path).parent_path();
        write(base / "web" / "app.html", page);
        write(base / "web" / "assets" / "app-3f2a.js", script);
        write(base / "web" / "assets" / "app-3f2a.css", styles);
        write(base / "web" / "assets" / "tiny-1b2c.js", "x");
        write(base / "web" / "icon-192.png", icon);
        // secret.js sits beside the web root, not inside it; the symlink under assets points at it
        // so the traversal test can check that a link out of the root is refused.
        write(base / "secret.js", script_text("secret"));
        fs::create_symlink(base / "secret.js", base / "web" / "assets" / "linked-9a9a.js");
        c.web_root = base / "web";
    }};
};

TEST(ContentEncodingChoice, FollowsTheWeightsOfAcceptEncoding)
{
    // with_both is the expected choice when both brotli and gzip are offered, and gzip_only the
    // choice when brotli is not.
    struct row {
        const char* accept;
        content_encoding with_both;
        content_encoding gzip_only;
    };
    const auto gzip = content_encoding::gzip;
    const auto br = content_encoding::brotli;
    const auto identity = content_encoding::identity;
    // The rows expect the following: q=0 refuses an encoding, and "*" stands for any encoding not
    // named. A tie at the same weight goes to brotli. A q above 1, an unreadable q or more than
    // three decimals leaves the entry unused, and empty entries or unknown parameters such as
    // level are ignored. For "br;q=0, *", brotli is refused, so the wildcard yields gzip.
    const row rows[] = {
        {"", identity, identity},
        {"identity", identity, identity},
        {"gzip", gzip, gzip},
        {"GZip", gzip, gzip},
        {"x-gzip", gzip, gzip},
        {"br", br, identity},
        {"gzip, deflate, br", br, gzip},
        {"gzip;q=1, br;q=0.9", gzip, gzip},
        {"br;q=0.5 , gzip ; q=0.8", gzip, gzip},
        {"gzip;q=0", identity, identity},
        {"gzip;q=0.000, br;q=0", identity, identity},
        {"gzip;q=0.001", gzip, gzip},
        {"*", br, gzip},
        {"*;q=0", identity, identity},
        {"*;q=0, gzip", gzip, gzip},
        {"br;q=0, *", gzip, gzip},
        {"deflate", identity, identity},
        {"gzip;q=2", identity, identity},
        {"gzip;q=abc", identity, identity},
        {"gzip;q=0.5000", identity, identity},
        {"gzip;level=1", gzip, gzip},
        {",,gzip,", gzip, gzip},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.accept);
        EXPECT_EQ(http::choose_encoding(r.accept, true, true), r.with_both);
        EXPECT_EQ(http::choose_encoding(r.accept, true, false), r.gzip_only);
    }
}

// Each text file goes out in the encoding the request accepts, byte for byte the file once decoded,
// with a length that matches what was sent and a Vary header for caches.
TEST_F(StaticEncoding, ServesTheStoredEncodingTheRequestAccepts)
{
    // encoding is the expected Content-Encoding, empty for the plain file, and cache is the
    // expected Cache-Control.
    struct row {
        const char* path;
        const std::string* content;
        const char* accept;
        const char* encoding;
        const char* cache;
    };
    // Hashed names under assets are cached for a year as immutable, while the page routes must be
    // revalidated with no-cache.
    const auto immutable = "public, max-age=31536000, immutable";
    const row rows[] = {
        {"/assets/app-3f2a.js", &script, "gzip", "gzip", immutable},
        {"/assets/app-3f2a.js", &script, "gzip, deflate, br", "br", immutable},
        {"/assets/app-3f2a.js", &script, "br;q=0, gzip", "gzip", immutable},
        {"/assets/app-3f2a.js", &script, "identity", "", immutable},
        {"/assets/app-3f2a.js", &script, "gzip;q=0", "", immutable},
        {"/assets/app-3f2a.css", &styles, "gzip", "gzip", immutable},
        {"/assets/app-3f2a.css", &styles, "br", "br", immutable},
        {"/day", &page, "gzip", "gzip", "no-cache"},
        {"/app.html", &page, "br, gzip", "br", "no-cache"},
        {"/day", &page, "deflate", "", "no-cache"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.path) + " with " + r.accept);
        // Brotli rows are skipped when the server lacks brotli, because it would then answer with
        // another encoding.
        if (std::string(r.encoding) == "br" && !http::brotli_available())
            continue;
        const auto res = raw_get(r.path, r.accept);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), r.encoding);
        EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_EQ(res->get_header_value("Cache-Control"), r.cache);
        // Content-Length must count the encoded bytes actually sent, not the size of the file on
        // disk.
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
        EXPECT_EQ(decode(r.encoding, res->body), *r.content);
        // An empty encoding string tests false here, so only encoded answers must come out smaller
        // than the original.
        if (*r.encoding)
            EXPECT_LT(res->body.size(), r.content->size());
    }
    // The page keeps its policy whatever the encoding.
    EXPECT_NE(raw_get("/day", "gzip")->get_header_value("Content-Security-Policy"), "");
}

// Files that do not shrink are sent as they are, and their answer does not vary.
TEST_F(StaticEncoding, SendsIncompressibleFilesAsTheyAre)
{
    // tiny-1b2c.js holds a single byte, which no encoding can make smaller.
    for (const auto& [path, content] : std::initializer_list<std::pair<const char*, std::string>>{
             {"/icon-192.png", icon}, {"/assets/tiny-1b2c.js", "x"}}) {
        SCOPED_TRACE(path);
        const auto res = raw_get(path, "gzip, deflate, br");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
        // No Vary header is expected, since the answer is the same whatever Accept-Encoding says.
        EXPECT_EQ(res->get_header_value("Vary"), "");
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(content.size()));
        EXPECT_EQ(res->body, content);
    }
}

// Encodings are made once, at start-up; a file replaced since then is sent as it now is, never
// in the encoding of its old content.
TEST_F(StaticEncoding, AFileReplacedSinceStartUpIsSentAsItNowIs)
{
    const auto replaced = script_text("replaced") + "// one line more\n";
    // The script is rewritten after the fixture has started, with content and length that differ
    // from the copy encoded at start-up.
    write(app.folder() / "web" / "assets" / "app-3f2a.js", replaced);
    const auto res = raw_get("/assets/app-3f2a.js", "gzip, br");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // gzip and br are both accepted, yet the stale encoded copies must not be used, so the file
    // goes out plain.
    EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(res->body, replaced);
}

TEST_F(StaticEncoding, NeverServesAFileOutsideTheWebRoot)
{
    // Plain, percent-encoded and mixed traversal forms, plus a symlink inside assets that points
    // outside the root, must all give 404.
    for (const char* path : {"/../secret.js", "/%2e%2e/secret.js", "/assets/..%2f..%2fsecret.js",
                             "/assets/%2e%2e/%2e%2e/secret.js", "/assets/linked-9a9a.js"}) {
        SCOPED_TRACE(path);
        const auto res = raw_get(path, "gzip, br");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
        // Every function name in secret.js contains "secret", so finding none in the body shows
        // nothing of the file leaked.
        EXPECT_EQ(res->body.find("secret"), std::string::npos);
    }
}

} // namespace
} // namespace quillet::service
