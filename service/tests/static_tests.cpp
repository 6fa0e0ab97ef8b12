/*
 * Tests the plain static-file routes. A fixture writes a web root and a downloads folder beside
 * the database, with secret.txt outside both, and configures the test service to serve them. One
 * test maps request paths to the file served, fallbacks to app.html, refusals and cache headers.
 * The other rewrites app.html with inline scripts and checks the Content-Security-Policy that
 * pages receive.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quillet::service {
namespace {

namespace fs = std::filesystem;
using testing::test_service;

class StaticFiles : public ::testing::Test {
protected:
    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    test_service app{[](config& c) {
        const auto base = fs::path(c.db_path).parent_path();
        write(base / "web" / "index.html", "<h1>home</h1>");
        write(base / "web" / "app.html", "<div id=root></div>");
        write(base / "web" / "assets" / "app-3f2a.js", "console.log(1)");
        write(base / "web" / "sw.js", "self.skipWaiting()");
        write(base / "downloads" / "updater.json", R"({"version":"1.0.0"})");
        // 200000 bytes, so the download check at the end sees a large body arrive whole.
        write(base / "downloads" / "QuilletTime-Setup.exe", std::string(200000, 'x'));
        write(base / "secret.txt", "do not serve");
        c.web_root = base / "web";
        c.downloads = base / "downloads";
    }};
};

TEST_F(StaticFiles, ServesTheWebClientItsRoutesAndAssets)
{
    struct expectation {
        const char* path;
        int status;
        const char* body;
        const char* cache;
    };
    // Extensionless routes such as /day, or a nested project path with a query, expect app.html,
    // and the root expects index.html. A missing file with an extension, even under assets,
    // expects 404 rather than the page.
    const expectation cases[] = {
        {"/", 200, "<h1>home</h1>", "no-cache"},
        {"/day", 200, "<div id=root></div>", "no-cache"},
        {"/projects/abc/edit?tab=1", 200, "<div id=root></div>", "no-cache"},
        {"/app.html", 200, "<div id=root></div>", "no-cache"},
        {"/sw.js", 200, "self.skipWaiting()", "no-cache"},
        {"/assets/app-3f2a.js", 200, "console.log(1)", "public, max-age=31536000, immutable"},
        {"/assets/app-gone.js", 404, nullptr, nullptr},
        {"/missing.png", 404, nullptr, nullptr},
        {"/../secret.txt", 404, nullptr, nullptr},
        {"/%2e%2e/secret.txt", 404, nullptr, nullptr},
        {"/downloads/updater.json", 200, R"({"version":"1.0.0"})", "no-cache"},
        {"/downloads/../secret.txt", 404, nullptr, nullptr},
        {"/downloads/%2e%2e/secret.txt", 404, nullptr, nullptr},
        {"/downloads/nothing.dmg", 404, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto r = app.get(c.path);
        EXPECT_EQ(r.status, c.status);
        // A null body or cache means that case checks only the status.
        if (c.body)
            EXPECT_EQ(r.body, c.body);
        if (c.cache)
            EXPECT_EQ(r.header("Cache-Control"), c.cache);
    }
    // The Content-Type check is loose, so either text/javascript or application/javascript passes.
    EXPECT_NE(app.get("/assets/app-3f2a.js").header("Content-Type").find("javascript"), std::string::npos);
    EXPECT_EQ(app.get("/downloads/QuilletTime-Setup.exe").body.size(), 200000u);
}

// Pages get the shell's policy with their inline scripts allowed by hash, and are never framed;
// other files carry no page policy.
TEST_F(StaticFiles, PagesCarryAContentSecurityPolicy)
{
    const auto web = app.folder() / "web";
    write(web / "app.html",
          "<!doctype html><html><head><script>document.documentElement.dataset.theme = 'dark';</script>"
          "<script type=\"module\" src=\"/assets/app-3f2a.js\"></script></head>"
          "<body><div id=root></div><SCRIPT>\n      window.started = true;\n    </SCRIPT></body></html>");
    // Two script-src hashes are expected, one for each inline script; the external module script
    // is covered by 'self'. The uppercase SCRIPT tag shows inline scripts are found whatever the
    // tag's case.
    const std::string expected =
        "default-src 'self'; connect-src 'self' https:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
        "script-src 'self' 'sha256-DHbFh4o+L8meQM6JMbt/D2AhqsPiSksdB2N5Ub9s4aI=' "
        "'sha256-dWhAuQplfxu6UNto16j0hLBTOSd2eN3nrgBnAVnlq9k='; base-uri 'none'; form-action 'none'; frame-ancestors "
        "'none'";
    for (const char* path : {"/day", "/projects/abc", "/app.html"}) {
        SCOPED_TRACE(path);
        const auto page = app.get(path);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.header("Content-Security-Policy"), expected);
        EXPECT_EQ(page.header("X-Frame-Options"), "DENY");
        EXPECT_EQ(page.header("Cache-Control"), "no-cache");
    }
    // index.html has no inline scripts, so its script-src is expected to be 'self' with no hashes.
    const auto home = app.get("/");
    EXPECT_EQ(home.body, "<h1>home</h1>");
    EXPECT_EQ(home.header("Content-Security-Policy"),
              "default-src 'self'; connect-src 'self' https:; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    EXPECT_EQ(app.get("/assets/app-3f2a.js").header("Content-Security-Policy"), "");
    EXPECT_EQ(app.get("/downloads/updater.json").header("Content-Security-Policy"), "");
}

} // namespace
} // namespace quillet::service
