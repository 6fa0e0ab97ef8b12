/*
 * Tests sign-in and session handling against test_service, whose clock tests advance to cross
 * expiry limits. Browser sign-in ends in a refresh cookie and an access token. A fake OAuth
 * provider on a loopback port covers the real provider route and its per-browser nonce cookie. The
 * desktop flow redirects to an app scheme with a one-time code that is exchanged for tokens bound
 * to a code verifier and an installation id. Further tests cover refresh-token rotation with a
 * short grace window, per-address limiting of sign-in starts, session revocation, log redaction
 * and demo accounts.
 */
#include "fake_oauth_provider.hpp"
#include "test_server.hpp"

#include "auth/start_limiter.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "seed/seed.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace quillet::service {
namespace {

namespace fs = std::filesystem;
using testing::fake_oauth_provider;
using testing::finish_sign_in;
using testing::query_param;
using testing::start_sign_in;
using testing::test_service;
using testing::verifier_pair;

// Builds the Cookie header that the refresh route reads the browser's refresh token from.
std::string refresh_cookie_header(const std::string& value)
{
    return "quillet_refresh=" + value;
}

TEST(BrowserSignIn, SetsAnHttpOnlyCookieThatRestoresTheSession)
{
    test_service app;
    const auto done = app.browser_sign_in("ada@lovelace.test", "Ada Lovelace");
    ASSERT_EQ(done.status, 302) << done.body;
    EXPECT_EQ(done.header("Location"), "/day");
    const auto cookie = done.header("Set-Cookie");
    for (const char* part : {"quillet_refresh=", "HttpOnly", "SameSite=Lax", "Path=/api/auth"}) {
        EXPECT_NE(cookie.find(part), std::string::npos) << part << " in " << cookie;
    }
    // The default public origin is plain http, so the cookie must not carry Secure.
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain http must not mark the cookie Secure";

    // The text between the first '=' and the first ';' is the cookie value; for example,
    // "quillet_refresh=abc; HttpOnly" gives "abc".
    const auto value = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
    const auto refreshed = app.send("POST", "/api/auth/refresh", "", "", {{"Cookie", refresh_cookie_header(value)}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const auto body = refreshed.json();
    EXPECT_EQ(body["user"]["email"], "ada@lovelace.test");
    EXPECT_EQ(body["user"]["name"], "Ada Lovelace");
    EXPECT_EQ(body["org"]["role"], "admin");
    EXPECT_EQ(body["org"]["name"], "Lovelace");
    // The browser refresh reply uses snake_case week_start_day, while the desktop replies further
    // down use weekStartDay.
    EXPECT_EQ(body["org"]["week_start_day"], 1);
    EXPECT_FALSE(body["org"].contains("weekStartDay"));
    EXPECT_EQ(app.get("/api/orgs/me", body["access_token"]).status, 200);

    // Signing out ends the cookie's session for good.
    const auto out =
        app.send("POST", "/api/auth/logout", "", body["access_token"], {{"Cookie", refresh_cookie_header(value)}});
    // Logout answers 204 and expires the cookie. After that, both the refresh token and the access
    // token are refused.
    EXPECT_EQ(out.status, 204);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(app.send("POST", "/api/auth/refresh", "", "", {{"Cookie", refresh_cookie_header(value)}}).status, 401);
    EXPECT_EQ(app.get("/api/orgs/me", body["access_token"]).status, 401);
}

TEST(BrowserSignIn, RefreshWithoutAValidCookieIs401)
{
    test_service app;
    // An absent cookie, an empty value, an unknown value and an unrelated cookie all get 401.
    for (const std::string& cookie :
         std::vector<std::string>{"", "quillet_refresh=", "quillet_refresh=made-up", "other=1"}) {
        EXPECT_EQ(app.send("POST", "/api/auth/refresh", "", "", {{"Cookie", cookie}}).status, 401) << cookie;
    }
}

// Sign-ins through a real provider's OAuth flow (a stand-in on a loopback port).
class ProviderSignIn : public ::testing::Test {
protected:
    testing::fake_oauth_provider provider;
    // Returns a config hook that points the service at the fake provider, using the database
    // file's directory, then applies any further changes. It captures `this`, so it must not
    // outlive the fixture.
    std::function<void(config&)> with_provider(std::function<void(config&)> more = {})
    {
        return [this, more](config& c) {
            provider.configure(c, fs::path(c.db_path).parent_path());
            if (more)
                more(c);
        };
    }
};

TEST_F(ProviderSignIn, CookiesAreSecureWhenServedOverHttps)
{
    // With an https public origin, both the nonce cookie set at start and the refresh cookie set
    // at the end are marked Secure.
    test_service app{with_provider([](config& c) { c.public_origin = "https://time.example.com"; })};
    const auto trip = start_sign_in(app);
    ASSERT_EQ(trip.start.status, 302) << trip.start.body;
    // rfind(prefix, 0) == 0 is a starts-with check on the redirect to the provider.
    EXPECT_EQ(trip.start.header("Location").rfind("https://provider.example/authorize?", 0), 0u);
    EXPECT_NE(trip.start.header("Set-Cookie").find("; Secure"), std::string::npos);
    const auto done =
        finish_sign_in(app, trip.state, fake_oauth_provider::code_for("grace@hopper.test", "Grace"), trip.nonce_cookie);
    ASSERT_EQ(done.header("Location"), "/day");
    const auto cookie = done.header("Set-Cookie");
    EXPECT_EQ(cookie.rfind("quillet_refresh=", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
}

// Names are stored to 200 bytes; a cut inside a character made the stored name invalid UTF-8, and
// every later answer carrying the user failed.
TEST_F(ProviderSignIn, LongNamesAreCutBetweenCharacters)
{
    test_service app{with_provider()};
    // In each case, the stored name is the longest run of whole characters that fits in 200 bytes.
    // For example, 198 single bytes plus a 2-byte character fill exactly 200 bytes, so only the
    // trailing "b" is dropped.
    const struct {
        std::string name;
        std::string stored;
    } cases[] = {
        {std::string(199, 'a') + "\xC3\xA9", std::string(199, 'a')},                    // é straddles byte 200
        {std::string(198, 'a') + "\xE2\x82\xAC", std::string(198, 'a')},                // € straddles it
        {std::string(197, 'a') + "\xF0\x9F\x98\x80", std::string(197, 'a')},            // an emoji straddles it
        {std::string(198, 'a') + "\xC3\xA9" + "b", std::string(198, 'a') + "\xC3\xA9"}, // é ends at byte 200
        {std::string(200, 'a') + "\xC3\xA9", std::string(200, 'a')},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const auto trip = start_sign_in(app);
        // A distinct email per case, so each sign-in stores its own user rather than reusing an
        // earlier one.
        const auto email = "someone@long-names-" + std::to_string(n++) + ".test";
        const auto done =
            finish_sign_in(app, trip.state, fake_oauth_provider::code_for(email, c.name), trip.nonce_cookie);
        ASSERT_EQ(done.header("Location"), "/day");
        const auto cookie = done.header("Set-Cookie");
        const auto value = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
        // The refresh is repeated to show that the stored name keeps producing valid replies.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto refreshed =
                app.send("POST", "/api/auth/refresh", "", "", {{"Cookie", refresh_cookie_header(value)}});
            ASSERT_EQ(refreshed.status, 200) << refreshed.body;
            EXPECT_EQ(refreshed.json()["user"]["name"], c.stored);
        }
    }
}

// The sign-in `state` only finishes in the browser that started it, so nobody can sign a victim in
// to the attacker's account with a crafted callback link.
TEST_F(ProviderSignIn, TheCallbackNeedsTheNonceOfTheBrowserThatStarted)
{
    test_service app{with_provider()};
    const auto code = fake_oauth_provider::code_for("mallory@attackers.test", "Mallory");
    const auto attacker = start_sign_in(app);
    const auto victim = start_sign_in(app);
    // Each start sets its own sign-in nonce cookie, which is short-lived and limited to the
    // provider's auth path.
    ASSERT_NE(attacker.nonce_cookie, victim.nonce_cookie);
    for (const auto& part :
         {"quillet_sign_in=", "HttpOnly", "SameSite=Lax", "Path=/api/auth/smartsheet", "Max-Age=900"}) {
        EXPECT_NE(attacker.start.header("Set-Cookie").find(part), std::string::npos) << part;
    }
    EXPECT_EQ(attacker.start.header("Set-Cookie").find("Secure"), std::string::npos);

    // A state from one start paired with another start's nonce fails to the error page and sets no
    // refresh cookie.
    const auto forged = finish_sign_in(app, attacker.state, code, victim.nonce_cookie);
    EXPECT_EQ(forged.header("Location"), "/login?error=smartsheet");
    EXPECT_EQ(forged.header("Set-Cookie").find("quillet_refresh="), std::string::npos);
    const auto bare = start_sign_in(app);
    // The same failure happens with no nonce cookie and with an invented one.
    EXPECT_EQ(finish_sign_in(app, bare.state, code, "").header("Location"), "/login?error=smartsheet");
    const auto tampered = start_sign_in(app);
    EXPECT_EQ(finish_sign_in(app, tampered.state, code, "quillet_sign_in=made-up").header("Location"),
              "/login?error=smartsheet");

    // The desktop flow runs in the system browser too, and fails the app's way.
    const auto [verifier, challenge] = verifier_pair();
    // The desktop start carries client=desktop and a challenge, so the failure redirects to the
    // app's scheme instead of the web sign-in page.
    const auto desktop = start_sign_in(app, "region=us&client=desktop&app_challenge=" + challenge);
    EXPECT_EQ(finish_sign_in(app, desktop.state, code, victim.nonce_cookie).header("Location"),
              "quillettime://auth/callback?error=smartsheet");

    // The right browser signs in, and its nonce is cleared.
    const auto own = start_sign_in(app);
    const auto done = finish_sign_in(app, own.state, code, own.nonce_cookie);
    EXPECT_EQ(done.header("Location"), "/day");
    bool nonce_cleared = false;
    // A reply can hold several Set-Cookie headers, so all are scanned for the nonce cookie being
    // cleared with Max-Age=0.
    for (const auto& [name, value] : done.headers) {
        if (name == "Set-Cookie" && value.rfind("quillet_sign_in=;", 0) == 0)
            nonce_cleared = value.find("Max-Age=0") != std::string::npos;
    }
    EXPECT_TRUE(nonce_cleared);
}

TEST(BrowserSignIn, RefusalsGoBackToTheSignInPage)
{
    test_service open_app;
    EXPECT_EQ(open_app.browser_sign_in("someone@gmail.com").header("Location"), "/login?error=webmail");
    // Webmail domains are recognised regardless of letter case.
    EXPECT_EQ(open_app.browser_sign_in("someone@Outlook.com").header("Location"), "/login?error=webmail");
    ASSERT_EQ(open_app.browser_sign_in("first@acme.test").header("Location"), "/day");
    // A stranger from a domain that already has an organisation is not let in by themselves.
    EXPECT_EQ(open_app.browser_sign_in("second@acme.test").header("Location"), "/login?error=smartsheet");

    // With self sign-up off, an unknown domain is refused, and the availability route reports
    // sign-up as disabled.
    test_service closed_app{[](config& c) { c.self_signup = false; }};
    EXPECT_EQ(closed_app.browser_sign_in("new@startup.test").header("Location"), "/login?error=smartsheet");
    EXPECT_EQ(closed_app.get("/api/auth/availability").json()["selfServeSignupEnabled"], false);
}

TEST(BrowserSignIn, StateIsSingleUseAndBadStartsAre400)
{
    test_service app;
    // No provider is configured here, so start redirects to the built-in simulated provider and
    // the callback is fed codes directly.
    const auto start = app.get("/api/auth/smartsheet/start?region=us");
    ASSERT_EQ(start.status, 302);
    const auto state = query_param(start.header("Location"), "state");
    // A callback with an unknown or reused state never signs anyone in.
    EXPECT_EQ(app.get("/api/auth/smartsheet/callback?code=x&state=" + state).header("Location"),
              "/login?error=smartsheet");
    // A state that was already spent fails just like one that was never issued.
    EXPECT_EQ(app.get("/api/auth/smartsheet/callback?code=x&state=" + state).header("Location"),
              "/login?error=smartsheet");
    EXPECT_EQ(app.get("/api/auth/smartsheet/callback?code=x&state=forged").header("Location"),
              "/login?error=smartsheet");

    const auto [verifier, challenge] = verifier_pair();
    // An unknown region fails by redirect, to the web error page or, for desktop starts, to the
    // app scheme.
    EXPECT_EQ(app.get("/api/auth/smartsheet/start?region=xx").header("Location"), "/login?error=smartsheet");
    EXPECT_EQ(
        app.get("/api/auth/smartsheet/start?region=xx&client=desktop&app_challenge=" + challenge).header("Location"),
        "quillettime://auth/callback?error=smartsheet");
    // Malformed starts get 400 instead of a redirect: an unknown client, desktop without a
    // challenge, a too-short challenge, and a challenge without client=desktop.
    for (const std::string& bad : std::vector<std::string>{
             "region=us&client=toaster&app_challenge=" + challenge, "region=us&client=desktop",
             "region=us&client=desktop&app_challenge=short", "region=us&app_challenge=" + challenge}) {
        EXPECT_EQ(app.get("/api/auth/smartsheet/start?" + bad).status, 400) << bad;
    }
}

TEST(SimulatedProvider, ShowsTheLabelledFormAndRefusesForeignReturnAddresses)
{
    test_service app;
    const auto authorize = app.get("/api/auth/smartsheet/start?region=eu").header("Location");
    // Following the start's redirect serves the simulated provider's sign-in form.
    const auto form = app.get(authorize);
    ASSERT_EQ(form.status, 200);
    for (const char* part :
         {">Name</label>", ">Email</label>", ">Continue</button>", "for=\"name\"", "for=\"email\""}) {
        EXPECT_NE(form.body.find(part), std::string::npos) << part;
    }
    // The same authorize request with a redirect_uri on a foreign host is refused with 400.
    const auto evil =
        "/api/auth/simulated/authorize?response_type=code&client_id=" + query_param(authorize, "client_id") +
        "&redirect_uri=https%3A%2F%2Fevil.example%2Fcb&state=s";
    EXPECT_EQ(app.get(evil).status, 400);
    // Markup in the state is escaped, never echoed raw.
    const auto injected = app.get(authorize + "%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    EXPECT_EQ(injected.body.find("<script>"), std::string::npos);
}

// Each test gets a fresh service and a random installation id.
class DesktopSignIn : public ::testing::Test {
protected:
    test_service app;
    std::string installation = new_uuid();
};

TEST_F(DesktopSignIn, ExchangeAnswersTheStoredSessionShape)
{
    const auto tokens = app.desktop_sign_in("desk@widgets.test", installation);
    ASSERT_FALSE(tokens.access_token.empty()) << tokens.body.dump();
    ASSERT_FALSE(tokens.refresh_token.empty());
    // Desktop replies use camelCase weekStartDay and never the snake_case form.
    EXPECT_EQ(tokens.body["org"]["weekStartDay"], 1);
    EXPECT_FALSE(tokens.body["org"].contains("week_start_day"));
    EXPECT_EQ(tokens.body["org"]["role"], "admin");
    EXPECT_EQ(tokens.body["user"]["email"], "desk@widgets.test");
    EXPECT_EQ(app.get("/api/auth/me", tokens.access_token).json()["isPlatformAdmin"], false);

    const auto sessions = app.get("/api/auth/sessions", tokens.access_token).json()["sessions"];
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["client"], "desktop");
    EXPECT_EQ(sessions[0]["deviceName"], "Test PC · Linux");
    EXPECT_TRUE(sessions[0]["createdAt"].is_string());
}

TEST_F(DesktopSignIn, CallbackCarriesErrorsToTheApp)
{
    const auto [verifier, challenge] = verifier_pair();
    EXPECT_EQ(app.desktop_callback("me@yahoo.com", challenge), "quillettime://auth/callback?error=webmail");
    test_service closed{[](config& c) { c.self_signup = false; }};
    EXPECT_EQ(closed.desktop_callback("me@unknown.test", challenge),
              "quillettime://auth/callback?error=registration_closed");
    EXPECT_EQ(closed.desktop_callback("me@unknown.test", challenge, "ios"),
              "quillettime://auth/callback?error=registration_closed");
}

TEST_F(DesktopSignIn, CodesAreSingleUseBoundToTheChallengeAndShortLived)
{
    // Exchanges a desktop code for tokens, always with the fixture's installation id.
    auto exchange = [&](const std::string& code, const std::string& verifier) {
        return app.send_json("POST", "/api/auth/native/exchange",
                             {{"code", code}, {"code_verifier", verifier}, {"installation_id", installation}});
    };
    {
        const auto [verifier, challenge] = verifier_pair();
        const auto code = query_param(app.desktop_callback("one@widgets.test", challenge), "code");
        ASSERT_EQ(exchange(code, verifier).status, 200);
        const auto replay = exchange(code, verifier);
        EXPECT_EQ(replay.status, 400);
        // The sign-in page shows `error` itself, so it is a sentence.
        EXPECT_NE(replay.json()["error"].get<std::string>().find("expired"), std::string::npos);
    }
    {
        const auto [verifier, challenge] = verifier_pair();
        const auto [other_verifier, unused] = verifier_pair();
        const auto code = query_param(app.desktop_callback("one@widgets.test", challenge), "code");
        EXPECT_EQ(exchange(code, other_verifier).status, 400);
        // After a wrong verifier, even the right verifier fails, because the failed attempt used
        // up the code.
        EXPECT_EQ(exchange(code, verifier).status, 400) << "a wrong verifier spends the code";
    }
    {
        const auto [verifier, challenge] = verifier_pair();
        const auto code = query_param(app.desktop_callback("one@widgets.test", challenge), "code");
        // Six minutes later the unused code no longer exchanges.
        app.time().advance(std::chrono::minutes(6));
        EXPECT_EQ(exchange(code, verifier).status, 400);
    }
    const auto [verifier, challenge] = verifier_pair();
    const auto code = query_param(app.desktop_callback("one@widgets.test", challenge), "code");
    // Malformed bodies: a missing installation id, a non-UUID installation id, a short verifier, a
    // numeric code, and an extra field.
    const nlohmann::json malformed[] = {
        {{"code", code}, {"code_verifier", verifier}},
        {{"code", code}, {"code_verifier", verifier}, {"installation_id", "abc"}},
        {{"code", code}, {"code_verifier", "short"}, {"installation_id", installation}},
        {{"code", 12}, {"code_verifier", verifier}, {"installation_id", installation}},
        {{"code", code}, {"code_verifier", verifier}, {"installation_id", installation}, {"extra", 1}},
    };
    for (const auto& body : malformed)
        EXPECT_EQ(app.send_json("POST", "/api/auth/native/exchange", body).status, 400) << body;
    EXPECT_EQ(exchange(code, verifier).status, 200) << "malformed requests must not spend the code";
}

TEST_F(DesktopSignIn, RefreshRotatesAndReuseRevokesTheInstallation)
{
    const auto first = app.desktop_sign_in("rot@widgets.test", installation);
    auto refresh = [&](const std::string& token, const std::string& install) {
        return app.send_json("POST", "/api/auth/native/refresh",
                             {{"refresh_token", token}, {"installation_id", install}, {"device_name", "Renamed PC"}});
    };
    // A different installation id is refused, and that refusal does not revoke anything, since the
    // real installation refreshes next.
    EXPECT_EQ(refresh(first.refresh_token, new_uuid()).status, 401) << "another installation cannot use it";
    const auto second = refresh(first.refresh_token, installation);
    ASSERT_EQ(second.status, 200) << second.body;
    const auto rotated = second.json();
    // Refreshing rotates: the reply carries a new refresh token, and the sent device name replaces
    // the stored one.
    EXPECT_NE(rotated["refresh_token"], first.refresh_token);
    EXPECT_EQ(rotated["org"]["weekStartDay"], 1);
    EXPECT_EQ(app.get("/api/auth/sessions", rotated["access_token"]).json()["sessions"][0]["deviceName"], "Renamed PC");

    // The old token comes back after the grace window: someone else holds a copy, so the installation
    // is signed out.
    app.time().advance(std::chrono::seconds(31));
    // Past the grace window, reuse of the old token revokes the whole session, including the
    // rotated refresh token and its access token.
    EXPECT_EQ(refresh(first.refresh_token, installation).status, 401);
    EXPECT_EQ(refresh(rotated["refresh_token"], installation).status, 401);
    EXPECT_EQ(app.get("/api/orgs/me", rotated["access_token"]).status, 401);
}

// Two windows of one installation refresh with the same token at nearly the same time: the later
// one within the grace window gets the same successor; anything else is a stolen copy.
TEST_F(DesktopSignIn, ARepeatedRefreshWithinTheGraceWindowGetsTheSameSuccessor)
{
    auto refresh = [&](const std::string& token, const std::string& install) {
        return app.send_json("POST", "/api/auth/native/refresh",
                             {{"refresh_token", token}, {"installation_id", install}});
    };
    // 29 seconds falls inside the grace window and 31 seconds falls outside it. Any other
    // installation is refused even at once.
    const struct {
        const char* what;
        std::chrono::seconds after;
        bool same_installation;
        bool kept;
    } cases[] = {
        {"same installation at once", std::chrono::seconds(0), true, true},
        {"same installation 29 s later", std::chrono::seconds(29), true, true},
        {"same installation 31 s later", std::chrono::seconds(31), true, false},
        {"another installation at once", std::chrono::seconds(0), false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new user for each case, so a revocation in one case cannot spill into the next.
        const auto signed_in = app.desktop_sign_in("someone@grace-" + std::to_string(n++) + ".test", installation);
        const auto first = refresh(signed_in.refresh_token, installation);
        ASSERT_EQ(first.status, 200) << first.body;
        const std::string successor = first.json()["refresh_token"];
        app.time().advance(c.after);
        const auto repeat = refresh(signed_in.refresh_token, c.same_installation ? installation : new_uuid());
        if (c.kept) {
            ASSERT_EQ(repeat.status, 200) << repeat.body;
            EXPECT_EQ(repeat.json()["refresh_token"], successor);
            EXPECT_EQ(app.get("/api/orgs/me", repeat.json()["access_token"]).status, 200);
            // Either window carries on with the successor.
            const auto next = refresh(successor, installation);
            ASSERT_EQ(next.status, 200) << next.body;
            EXPECT_EQ(app.get("/api/orgs/me", next.json()["access_token"]).status, 200);
        } else {
            EXPECT_EQ(repeat.status, 401);
            // When the repeat is refused, the successor and the first refresh's access token stop
            // working too.
            EXPECT_EQ(refresh(successor, installation).status, 401) << "reuse revokes the session";
            EXPECT_EQ(app.get("/api/orgs/me", first.json()["access_token"]).status, 401);
        }
    }
}

TEST_F(DesktopSignIn, OnlyTheLatestRotationIsRepeatedAndNoTokenIsStoredInClear)
{
    auto refresh = [&](const std::string& token) {
        return app.send_json("POST", "/api/auth/native/refresh",
                             {{"refresh_token", token}, {"installation_id", installation}});
    };
    const auto signed_in = app.desktop_sign_in("chain@widgets.test", installation);
    const std::string second = refresh(signed_in.refresh_token).json()["refresh_token"];
    const std::string third = refresh(second).json()["refresh_token"];
    {
        auto conn = app.service().database().acquire();
        // Reads every refresh_tokens row. COALESCE turns null columns into empty text, so that
        // each of the three columns can be searched for any issued token.
        conn->query(
            "SELECT token_hash, COALESCE(successor_hash, ''), COALESCE(successor_sealed, '') FROM refresh_tokens", {},
            [&](const db::row& r) {
                for (const auto& token : {signed_in.refresh_token, second, third}) {
                    for (int column = 0; column < 3; ++column)
                        EXPECT_EQ(r.text(column).find(token), std::string::npos);
                }
            });
    }
    // The first token's successor has moved on, so the first token coming back is a stolen copy.
    EXPECT_EQ(refresh(signed_in.refresh_token).status, 401);
    // After that reuse, even the newest token in the chain is refused.
    EXPECT_EQ(refresh(third).status, 401);
}

TEST(AccessTokens, LifetimeIsASetting)
{
    // A 60-second lifetime: the token works at 59 seconds and is refused at exactly 60.
    test_service app{[](config& c) { c.access_token_ttl_seconds = 60; }};
    const auto tokens = app.desktop_sign_in("short@widgets.test", new_uuid());
    EXPECT_EQ(tokens.body["expires_in"], 60);
    app.time().advance(std::chrono::seconds(59));
    EXPECT_EQ(app.get("/api/auth/ping", tokens.access_token).status, 204);
    app.time().advance(std::chrono::seconds(1));
    EXPECT_EQ(app.get("/api/auth/ping", tokens.access_token).status, 401);
}

TEST(SignInStarts, AreRateLimitedPerAddress)
{
    test_service app{[](config& c) { c.sign_in_starts_per_minute = 3; }};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(app.get("/api/auth/smartsheet/start?region=us").status, 302) << i;
    const auto refused = app.get("/api/auth/smartsheet/start?region=us");
    ASSERT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["error"], "rate_limited");
    EXPECT_EQ(refused.json()["code"], "rate_limited");
    // Three starts a minute means one comes back every 20 seconds, and the refusal message gives
    // that wait.
    EXPECT_NE(refused.json()["message"].get<std::string>().find("20 seconds"), std::string::npos) << refused.body;
    // This query would otherwise be a 400 for lacking a challenge, so the limit is checked first.
    EXPECT_EQ(app.get("/api/auth/smartsheet/start?region=us&client=desktop").status, 429) << "before any other check";
    // Three a minute: one more every 20 seconds.
    app.time().advance(std::chrono::seconds(20));
    EXPECT_EQ(app.get("/api/auth/smartsheet/start?region=us").status, 302);
    EXPECT_EQ(app.get("/api/auth/smartsheet/start?region=us").status, 429);
    // Nothing else is limited.
    EXPECT_EQ(app.get("/api/auth/availability").status, 200);
}

TEST(SignInStarts, EachAddressHasItsOwnBucketAndForgottenAddressesStartFull)
{
    testing::manual_clock time;
    auth::start_limiter limiter(time, 2, 2); // two starts a minute, two addresses remembered
    EXPECT_EQ(limiter.take("192.0.2.1"), 0);
    EXPECT_EQ(limiter.take("192.0.2.1"), 0);
    // At two starts a minute, one start is regained every 30 seconds, so an empty bucket reports
    // 30.
    EXPECT_EQ(limiter.take("192.0.2.1"), 30);
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(limiter.take("192.0.2.2"), 0);
    // A third address makes room by forgetting the one seen longest ago.
    time.advance(std::chrono::seconds(1));
    // The first address was seen longest ago, so it is forgotten to make room.
    EXPECT_EQ(limiter.take("2001:db8::1"), 0);
    EXPECT_EQ(limiter.take("192.0.2.2"), 0);
    // Taken at 1 s and again at 2 s, the second address's bucket has refilled only 1/30 of a
    // start. A third take therefore waits 29 seconds.
    EXPECT_EQ(limiter.take("192.0.2.2"), 29);
    // The forgotten first address starts with a full bucket, even though it had run dry.
    EXPECT_EQ(limiter.take("192.0.2.1"), 0);
}

TEST_F(DesktopSignIn, SessionsCanBeSignedOutOnlyByTheirOwner)
{
    const auto mine = app.desktop_sign_in("owner@widgets.test", installation);
    const auto sessions = app.get("/api/auth/sessions", mine.access_token).json()["sessions"];
    ASSERT_EQ(sessions.size(), 1u);
    const std::string id = sessions[0]["id"];

    const auto stranger = app.access_token_for("boss@other.test");
    // A user of another organisation gets 404 for both a real session id and a malformed one.
    EXPECT_EQ(app.send("DELETE", "/api/auth/sessions/" + id, "", stranger).status, 404);
    EXPECT_EQ(app.send("DELETE", "/api/auth/sessions/not-a-uuid", "", stranger).status, 404);
    EXPECT_EQ(app.get("/api/orgs/me", mine.access_token).status, 200);

    // A separate browser sign-in of the same user owns the desktop session and can delete it,
    // which ends both its refresh and access tokens.
    const auto browser = app.access_token_for("owner@widgets.test");
    EXPECT_EQ(app.send("DELETE", "/api/auth/sessions/" + id, "", browser).status, 204);
    EXPECT_TRUE(app.get("/api/auth/sessions", browser).json()["sessions"].empty());
    EXPECT_EQ(app.send_json("POST", "/api/auth/native/refresh",
                            {{"refresh_token", mine.refresh_token}, {"installation_id", installation}})
                  .status,
              401);
    EXPECT_EQ(app.get("/api/orgs/me", mine.access_token).status, 401);
}

TEST_F(DesktopSignIn, SigningInAgainReplacesTheInstallationsSession)
{
    const auto first = app.desktop_sign_in("again@widgets.test", installation);
    const auto second = app.desktop_sign_in("again@widgets.test", installation);
    // A second desktop sign-in from the same installation leaves one session and ends the first
    // one's access token.
    EXPECT_EQ(app.get("/api/auth/sessions", second.access_token).json()["sessions"].size(), 1u);
    EXPECT_EQ(app.get("/api/orgs/me", first.access_token).status, 401);
}

TEST(SignInLogs, RecordRequestsButNeverTokensCodesOrSecrets)
{
    std::mutex lines_mutex;
    std::string lines;
    // quiet=false and the global log switch let request lines through. The sink is guarded because
    // requests may log from other threads.
    test_service app{[](config& c) { c.quiet = false; }};
    log::set_enabled(true);
    log::set_sink([&](const std::string& line) {
        std::lock_guard lock(lines_mutex);
        lines += line;
    });
    const auto cookie = app.browser_cookie("audit@logging.test");
    const auto browser =
        app.send("POST", "/api/auth/refresh", "", "", {{"Cookie", "quillet_refresh=" + cookie}}).json();
    const auto desktop = app.desktop_sign_in("audit@logging.test", new_uuid());
    // A refresh with a different installation id is refused, so a failing path is logged too.
    app.send_json(
        "POST", "/api/auth/native/refresh",
        {{"refresh_token", desktop.refresh_token}, {"installation_id", "00000000-0000-4000-8000-000000000000"}});
    // The global log settings are reset so that later tests are unaffected.
    log::set_sink({});
    log::set_enabled(false);

    std::lock_guard lock(lines_mutex);
    EXPECT_NE(lines.find("event=request method=POST path=/api/auth/refresh status=200"), std::string::npos) << lines;
    EXPECT_NE(lines.find("event=signed_in"), std::string::npos);
    // Issued tokens and cookies, a fixed configured secret, and the code= and state= query
    // parameters must never appear in logs.
    const std::string secrets[] = {cookie,
                                   browser["access_token"],
                                   desktop.access_token,
                                   desktop.refresh_token,
                                   "test-secret-test-secret-test-secret-0123",
                                   "code=",
                                   "state="};
    for (const auto& secret : secrets) {
        // An empty value would make find match at position 0, so each value is required to be
        // present first.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
    }
}

TEST(DemoAccounts, SignInToTheirSeededMemberships)
{
    test_service app{[](config& c) { c.seed = "demo"; }};
    const struct {
        const char* email;
        const char* name;
        const char* role;
    } people[] = {{"admin@demo.quillet.test", "Alex Admin", "admin"},
                  {"manager@demo.quillet.test", "Morgan Manager", "manager"},
                  {"member@demo.quillet.test", "Sam Member", "member"}};
    for (const auto& p : people) {
        // The typed name is ignored; the seeded name is what comes back.
        const auto cookie = app.browser_cookie(p.email, "Typed Name");
        const auto body =
            app.send("POST", "/api/auth/refresh", "", "", {{"Cookie", "quillet_refresh=" + cookie}}).json();
        EXPECT_EQ(body["org"]["name"], "Demo Studio") << p.email;
        EXPECT_EQ(body["org"]["role"], p.role) << p.email;
        EXPECT_EQ(body["user"]["name"], p.name) << p.email;
    }
    // Seeding again adds nothing.
    auto conn = app.service().database().acquire();
    auto count = [&](const char* sql) {
        std::int64_t n = 0;
        conn->query(sql, {}, [&](const db::row& r) { n = r.integer(0); });
        return n;
    };
    const auto before =
        std::vector<std::int64_t>{count("SELECT COUNT(*) FROM organisations"), count("SELECT COUNT(*) FROM users"),
                                  count("SELECT COUNT(*) FROM projects"), count("SELECT COUNT(*) FROM tasks"),
                                  count("SELECT COUNT(*) FROM task_assignments")};
    // Running the seed a second time, with a fixed timestamp, must leave every counted table the
    // same size.
    seed::demo(*conn, "2026-01-01T00:00:00.000Z");
    const auto after =
        std::vector<std::int64_t>{count("SELECT COUNT(*) FROM organisations"), count("SELECT COUNT(*) FROM users"),
                                  count("SELECT COUNT(*) FROM projects"), count("SELECT COUNT(*) FROM tasks"),
                                  count("SELECT COUNT(*) FROM task_assignments")};
    EXPECT_EQ(before, after);
    EXPECT_EQ(before[0], 1);
    EXPECT_EQ(before[2], 9) << "three projects with seeded time and six more of the studio's client work";
}

} // namespace
} // namespace quillet::service
