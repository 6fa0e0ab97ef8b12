/*
 * HTTP-level tests covering four things. Every error uses the same JSON envelope, refused bodies
 * change nothing, tokens are checked on each request, and CORS headers go only to allowed origins.
 * The HttpBasics fixture starts a service with a 64 KiB body limit and signs in one owner whose
 * token most tests use. Two standalone tests start their own services to check a port clash and
 * configured origins.
 */
#include "test_server.hpp"

#include <gtest/gtest.h>

namespace quillet::service {
namespace {

using testing::test_service;

// Every error reply must be JSON with the expected status, a matching code, a string error field
// and a non-empty message.
void expect_envelope(const testing::reply& r, int status, const std::string& code)
{
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos) << r.header("Content-Type");
    const auto body = r.json();
    ASSERT_TRUE(body.is_object()) << r.body;
    EXPECT_EQ(body.value("code", ""), code) << r.body;
    EXPECT_TRUE(body["error"].is_string());
    EXPECT_FALSE(body.value("message", "").empty());
}

class HttpBasics : public ::testing::Test {
protected:
    // 64 KiB is below the 70 KiB oversized case, so that case trips the limit.
    test_service app{[](config& c) { c.max_body_bytes = 64 * 1024; }};
    std::string admin = app.access_token_for("owner@basics.test");
};

TEST_F(HttpBasics, BadRequestsGetTheEnvelopeAndChangeNothing)
{
    struct request_case {
        const char* name;
        std::string body;
        int status;
        const char* code;
    };
    // Each case must fail with its own code. 18446744073709551615 is 2^64-1, too large for the
    // rate, and the 30000 nested brackets must be answered with invalid_type like any other wrong
    // value.
    const request_case cases[] = {
        {"malformed json", "{\"name\": ", 400, "invalid_json"},
        {"not an object", "[1,2]", 400, "invalid_json"},
        {"empty body", "", 400, "invalid_json"},
        {"unknown field", R"({"colour": "red"})", 400, "unknown_field"},
        {"wrong type", R"({"gamification_enabled": "yes"})", 400, "invalid_type"},
        {"integer as text", R"({"default_hourly_rate_minor": "100"})", 400, "invalid_type"},
        {"negative rate", R"({"default_hourly_rate_minor": -1})", 400, "out_of_range"},
        {"huge rate", R"({"default_hourly_rate_minor": 18446744073709551615})", 400, "out_of_range"},
        {"deeply nested", "{\"proposal_footer\": " + std::string(30000, '[') + std::string(30000, ']') + "}", 400,
         "invalid_type"},
        {"oversized", "{\"proposal_footer\": \"" + std::string(70 * 1024, 'x') + "\"}", 413, "payload_too_large"},
    };
    // The org is read before and after the cases, so any partial write by a refused request shows
    // up as a difference.
    const auto before = app.get("/api/orgs/me", admin).body;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_envelope(app.send("PATCH", "/api/orgs/me", c.body, admin), c.status, c.code);
    }
    EXPECT_EQ(app.get("/api/orgs/me", admin).body, before);
}

TEST_F(HttpBasics, UnknownOperationsAre404Envelopes)
{
    expect_envelope(app.get("/api/no/such/thing", admin), 404, "not_found");
    expect_envelope(app.send("POST", "/api/orgs/me/nothing", "{}", admin), 404, "not_found");
}

TEST_F(HttpBasics, MissingForgedAndExpiredTokensAre401)
{
    expect_envelope(app.get("/api/orgs/me"), 401, "unauthorized");
    expect_envelope(app.get("/api/orgs/me", "not-a-token"), 401, "unauthorized");
    // Replacing the last two characters spoils the signature.
    expect_envelope(app.get("/api/orgs/me", admin.substr(0, admin.size() - 2) + "xx"), 401, "unauthorized");
    expect_envelope(app.get("/api/orgs/me", {}, {{"Authorization", "Basic abc"}}), 401, "unauthorized");
    EXPECT_EQ(app.get("/api/orgs/me", admin).status, 200);
    // Sixteen minutes is past the fifteen-minute token lifetime shown by the signer test.
    app.time().advance(std::chrono::minutes(16));
    expect_envelope(app.get("/api/orgs/me", admin), 401, "unauthorized");
}

TEST_F(HttpBasics, NoContentAnswersHaveNoBody)
{
    const auto r = app.send("POST", "/api/auth/logout", "", admin);
    EXPECT_EQ(r.status, 204);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpBasics, CorsOnlyForTheShellAndConfiguredOrigins)
{
    // These two shell origins are allowed without any configuration.
    for (const char* origin : {"quillet://localhost", "https://quillet.localhost"}) {
        SCOPED_TRACE(origin);
        const auto preflight = app.send("OPTIONS", "/api/orgs/me", "", "",
                                        {{"Origin", origin},
                                         {"Access-Control-Request-Method", "PATCH"},
                                         {"Access-Control-Request-Headers", "authorization,content-type"}});
        EXPECT_EQ(preflight.status, 204);
        EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(preflight.header("Access-Control-Allow-Credentials"), "true");
        EXPECT_NE(preflight.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
        EXPECT_NE(preflight.header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
        const auto actual = app.get("/api/orgs/me", admin, {{"Origin", origin}});
        EXPECT_EQ(actual.status, 200);
        EXPECT_EQ(actual.header("Access-Control-Allow-Origin"), origin);
        // Errors carry the headers too, or the page could not read the message.
        EXPECT_EQ(app.get("/api/orgs/me", "", {{"Origin", origin}}).header("Access-Control-Allow-Origin"), origin);
    }
    // An unknown origin still gets its answer, but with no allow header the browser keeps the page
    // from reading it; its preflight is refused with 403.
    const auto stranger = app.get("/api/orgs/me", admin, {{"Origin", "https://evil.example"}});
    EXPECT_EQ(stranger.status, 200);
    EXPECT_EQ(stranger.header("Access-Control-Allow-Origin"), "");
    const auto stranger_preflight =
        app.send("OPTIONS", "/api/orgs/me", "", "",
                 {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "PATCH"}});
    EXPECT_EQ(stranger_preflight.status, 403);
    EXPECT_EQ(stranger_preflight.header("Access-Control-Allow-Origin"), "");
}

// Two services must never share a port: the second one fails to start and the first keeps
// every connection.
TEST(ServicePort, ASecondServiceCannotListenOnAPortInUse)
{
    test_service first;
    // Binding the taken port throws from the constructor, and the loop then checks that the first
    // service still answers.
    EXPECT_ANY_THROW(test_service second([&](config& c) { c.listen_port = first.port(); }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(first.get("/api/auth/availability").status, 200);
}

TEST(HttpCors, ConfiguredOriginsAreAllowed)
{
    // The configured origin has a trailing slash yet matches the browser's Origin without one. A
    // longer host that merely starts with it gets no allow header.
    test_service app{[](config& c) { c.cors_origins = {"https://time.example.com/"}; }};
    const auto r = app.get("/api/auth/availability", "", {{"Origin", "https://time.example.com"}});
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "https://time.example.com");
    EXPECT_EQ(app.get("/api/auth/availability", "", {{"Origin", "https://time.example.com.evil"}})
                  .header("Access-Control-Allow-Origin"),
              "");
}

} // namespace
} // namespace quillet::service
