/*
 * Tests the embedded web assets. It checks how request paths map to stored entries, including
 * fallbacks and rejected paths, and that stored bodies decompress to the fixture files on disk. It
 * also checks content types by extension and the Content-Security-Policy built per page with the
 * hashes of that page's own inline scripts. fixture_assets() supplies the table under test, and
 * read_fixture reads the files that the stored bodies must equal.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assets/content_type.hpp"
#include "assets/csp.hpp"
#include "assets/lookup.hpp"
#include "assets/sha256.hpp"

namespace quillet::assets {
// The asset table that every lookup in these tests runs against.
asset_table fixture_assets();

namespace {

std::string read_fixture(const std::string& name)
{
    // Binary mode keeps the bytes untranslated, so bodies can be compared byte for byte.
    std::ifstream file(std::string(QUILLET_FIXTURE_WEB_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string served_path(std::string_view request)
{
    const auto* entry = find_asset(fixture_assets(), request);
    // Mapping a miss to a fixed text lets each expectation compare a single string.
    return entry ? std::string(entry->path) : std::string("<not found>");
}

TEST(AssetLookup, FallbacksInOrder)
{
    struct row {
        const char* request;
        const char* expected;
    };
    // Query and fragment are stripped, the leading slash is optional, a missing .html is added,
    // and percent escapes are decoded ("%61" is "a"). Anything else that is not stored falls back
    // to /index.html.
    for (auto [request, expected] : {
             row{"/app.html", "/app.html"},
             row{"app.html", "/app.html"},
             row{"/app", "/app.html"},
             row{"/app?x=1#top", "/app.html"},
             row{"/assets/app.js", "/assets/app.js"},
             row{"/assets/app.js?v=3", "/assets/app.js"},
             row{"/", "/index.html"},
             row{"", "/index.html"},
             row{"/?q", "/index.html"},
             row{"/day", "/index.html"}, // a client route gets the public start page, not app.html
             row{"/assets/missing.js", "/index.html"},
             row{"/assets/", "/index.html"},
             row{"/%61pp.html", "/app.html"},
         }) {
        EXPECT_EQ(served_path(request), expected) << request;
    }
}

TEST(AssetLookup, HostilePathsAreNotFound)
{
    // Each path is rejected outright rather than falling back to the start page. The set covers
    // traversal, including encoded dots and slashes and a backslash, NUL both encoded and raw (the
    // length-10 constructor keeps the raw NUL), and escapes with bad or too few hex digits.
    for (std::string request :
         {std::string("/../etc/passwd"), std::string("/assets/../app.html"), std::string("/%2e%2e/secret"),
          std::string("/%2E%2E%2Fx"), std::string("/..%2fapp.html"), std::string("/..\\app.html"),
          std::string("/app.html%00.js"), std::string("/app\0.html", 10), std::string("/bad%zz"), std::string("/bad%2"),
          std::string("/..")}) {
        EXPECT_EQ(served_path(request), "<not found>") << request;
    }
    // The slash plus max_request_path letters is one character over the limit.
    EXPECT_EQ(served_path("/" + std::string(max_request_path, 'a')), "<not found>");
    // Dots inside a name are fine.
    EXPECT_EQ(served_path("/a..b"), "/index.html");
}

TEST(AssetLookup, BodiesDecompressToTheOriginalFiles)
{
    embedded_asset_source source(fixture_assets());
    for (const char* name : {"app.html", "index.html", "assets/app.js"}) {
        // The body comes back decompressed from the embedded entry.
        auto served = source.serve(std::string("/") + name);
        ASSERT_TRUE(served) << name;
        EXPECT_EQ(served->body, read_fixture(name)) << name;
    }
    auto script = source.serve("/assets/app.js");
    EXPECT_EQ(script->content_type, "text/javascript");
    // The script asset carries an empty policy.
    EXPECT_TRUE(script->content_security_policy.empty());
    // Rejected paths give no served body at all.
    EXPECT_FALSE(source.serve("/../x"));

    static const unsigned char junk[] = {0xff, 0x00, 0x13};
    // A few arbitrary bytes are not valid compressed data, so decompress reports failure instead
    // of returning a body.
    EXPECT_FALSE(decompress(embedded_asset{"/x", "text/plain", junk, sizeof junk, ""}));
}

TEST(ContentTypes, ChosenByExtension)
{
    struct row {
        const char* path;
        const char* type;
    };
    // Extensions match case-insensitively (".PNG"). No extension, a dot only in a directory name,
    // or a trailing dot all give application/octet-stream.
    for (auto [path, type] :
         {row{"/a.html", "text/html"}, row{"/a.js", "text/javascript"}, row{"/a.mjs", "text/javascript"},
          row{"/a.css", "text/css"}, row{"/i.webp", "image/webp"}, row{"/i.PNG", "image/png"},
          row{"/f.woff2", "font/woff2"}, row{"/manifest.webmanifest", "application/manifest+json"},
          row{"/sitemap.xml", "application/xml"}, row{"/robots.txt", "text/plain"}, row{"/i.svg", "image/svg+xml"},
          row{"/favicon.ico", "image/x-icon"}, row{"/noext", "application/octet-stream"},
          row{"/dir.d/noext", "application/octet-stream"}, row{"/trailing.", "application/octet-stream"}}) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

TEST(ContentSecurityPolicy, HtmlCarriesTheHashOfItsOwnInlineScript)
{
    const auto html = read_fixture("app.html");
    const auto scripts = inline_scripts(html);
    // The fixture page has one inline script. Its module script has a src, so it is not counted.
    ASSERT_EQ(scripts.size(), 1u) << "the module script has a src and must not be hashed";
    const auto* app = find_asset(fixture_assets(), "/app.html");
    ASSERT_TRUE(app);
    const std::string policy(app->content_security_policy);
    // The hash is the one computed from the page's own inline script text, so editing the script
    // without rebuilding the policy breaks this.
    EXPECT_NE(policy.find("script-src 'self' '" + sha256_source(scripts[0]) + "'"), std::string::npos) << policy;
    // rfind with position 0 tests that the policy starts with this text.
    EXPECT_EQ(policy.rfind("default-src 'self'; connect-src 'self' https:", 0), 0u) << policy;
    EXPECT_NE(policy.find("img-src 'self' data:; style-src 'self' 'unsafe-inline'"), std::string::npos);
    // The public page has no inline script: the bare policy.
    const auto* index = find_asset(fixture_assets(), "/index.html");
    // The index page has no inline script, so no hash appears, yet it still gets a policy.
    EXPECT_EQ(std::string(index->content_security_policy).find("sha256-"), std::string::npos);
    EXPECT_FALSE(index->content_security_policy.empty());
}

TEST(ContentSecurityPolicy, Sha256SourceMatchesKnownDigest)
{
    // SHA-256("abc"), base64.
    EXPECT_EQ(sha256_source("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(ContentSecurityPolicy, InlineScriptExtraction)
{
    // Tag names match case-insensitively, and a '>' inside a quoted attribute does not end the
    // tag. A src attribute, even with a newline before it or spaces around '=', excludes the
    // script, but data-src does not. "<scripts>" is not a script tag, and an unclosed script is
    // dropped.
    const auto found = inline_scripts(
        "<SCRIPT>one()</SCRIPT><script src=\"/a.js\"></script><script type='module' data-x='>'>two()</script>"
        "<scripts>no</scripts><script\nsrc = x.js></script><script data-src=\"y\">three()</script><script>unclosed");
    EXPECT_EQ(found, (std::vector<std::string>{"one()", "two()", "three()"}));
}

TEST(ContentSecurityPolicy, DevelopmentOriginOnlyInConnectSrc)
{
    // With no development origin, the policy is exactly the base one.
    EXPECT_EQ(build_policy(""), std::string(base_content_security_policy));
    // The development origin is added to connect-src only, after https:.
    EXPECT_EQ(build_policy("http://127.0.0.1:18765"),
              "default-src 'self'; connect-src 'self' https: http://127.0.0.1:18765; img-src 'self' data:; "
              "style-src 'self' 'unsafe-inline'; script-src 'self'; base-uri 'none'; form-action 'none'");
    // Hashes are quoted and appended to script-src in place, and the other directives keep their
    // order.
    EXPECT_EQ(
        policy_with_script_hashes("default-src 'self'; script-src 'self'; img-src data:", {"sha256-A", "sha256-B"}),
        "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; img-src data:");
}

// The sources of `name` in `policy`; empty when the directive is absent.
std::string directive_sources(std::string_view policy, std::string_view name)
{
    // Walks the policy one ';'-separated part at a time, trimming leading spaces. For "default-src
    // 'self'; base-uri 'none'" and name "base-uri", the second part trims to "base-uri 'none'" and
    // "'none'" is returned.
    std::size_t at = 0;
    while (at < policy.size()) {
        auto end = policy.find(';', at);
        if (end == std::string_view::npos) {
            end = policy.size();
        }
        auto part = policy.substr(at, end - at);
        while (!part.empty() && part.front() == ' ') {
            part.remove_prefix(1);
        }
        // Requiring a space after the name keeps a longer directive that merely starts with the
        // name from matching.
        if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == ' ') {
            return std::string(part.substr(name.size() + 1));
        }
        // When end is the policy's size, this moves past it and the loop ends.
        at = end + 1;
    }
    return {};
}

TEST(ContentSecurityPolicy, PagesCanNeitherRebaseNorSubmitForms)
{
    // Neither directive falls back to default-src, so each must be present on every page,
    // development builds included, and survive the script hashes being added.
    for (const std::string& policy :
         {build_policy(""), build_policy("http://127.0.0.1:18765"),
          std::string(find_asset(fixture_assets(), "/app.html")->content_security_policy),
          std::string(find_asset(fixture_assets(), "/index.html")->content_security_policy)}) {
        EXPECT_EQ(directive_sources(policy, "base-uri"), "'none'") << policy;
        EXPECT_EQ(directive_sources(policy, "form-action"), "'none'") << policy;
    }
}

} // namespace
} // namespace quillet::assets
