/*
 * Tests how the service's sign-in settings are parsed and enforced at start, how the simulated
 * provider keeps and shares codes, and where the token signing key comes from. DataFolder gives
 * each test a temporary folder and a base config pointing into it. provider_instance runs a
 * simulated provider on its own HTTP server thread over a database file that several instances can
 * share. TokenSecretFile restarts a test_service on one database and forges access tokens with a
 * chosen key, so whether the service accepts them shows which key it signs with.
 */
#include "app/config.hpp"
#include "auth/simulated_provider.hpp"
#include "auth/tokens.hpp"
#include "common/crypto.hpp"
#include "common/log.hpp"
#include "db/migrations.hpp"
#include "fake_oauth_provider.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <map>
#include <set>

namespace quillet::service {
namespace {

namespace fs = std::filesystem;
using testing::fake_oauth_provider;
using testing::test_service;

// A temporary data folder for services started by hand.
class DataFolder : public ::testing::Test {
protected:
    // Turns logging off before each test.
    void SetUp() override { log::set_enabled(false); }
    // Port 0 leaves the choice of port to start, whose result the tests below expect to be
    // positive.
    config base() const
    {
        config c;
        c.listen_port = 0;
        c.db_path = (folder / "service.db").string();
        c.quiet = true;
        return c;
    }
    // The database, the generated key file and any named key files are all placed in this folder.
    testing::temporary_folder folder{"quillet-settings-"};
};

class SimulatedSignIn : public DataFolder {};

TEST_F(SimulatedSignIn, RegionsWithoutProviderSettingsRefuseToStartUnlessAskedFor)
{
    fake_oauth_provider provider;
    const struct {
        const char* what;
        std::function<void(config&)> adjust;
        const char* message; // empty: starts
    } cases[] = {
        {"defaults", [](config&) {}, "no sign-in provider settings for region(s) us, eu, au"},
        {"settings for us only",
         [&](config& c) {
             // Offering all three regions after configure leaves eu and au without provider
             // settings, and the expected message names only those two.
             provider.configure(c, folder.path());
             c.regions = {"us", "eu", "au"};
         },
         "region(s) eu, au"},
        {"settings for every region offered", [&](config& c) { provider.configure(c, folder.path()); }, ""},
        {"asked for", [](config& c) { c.simulated_sign_in = true; }, ""},
        {"asked for behind https",
         [](config& c) {
             c.simulated_sign_in = true;
             c.public_origin = "https://time.example.com";
         },
         "cannot be used with an https public origin"},
    };
    // Each case gets its own database file (0.db, 1.db, ...), so the check that a refused start
    // leaves no file is not fooled by a file an earlier case created.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = base();
        settings.db_path = (folder / (std::to_string(n++) + ".db")).string();
        c.adjust(settings);
        server app(settings);
        // A non-empty message means this case must be refused.
        if (*c.message) {
            try {
                app.start();
                ADD_FAILURE() << "started";
            } catch (const config_error& error) {
                EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            }
            // A refused start must not create the database file.
            EXPECT_FALSE(fs::exists(settings.db_path)) << "a refused start leaves nothing behind";
        } else {
            EXPECT_GT(app.start(), 0);
        }
    }
}

TEST_F(SimulatedSignIn, IsServedOnlyWhenAskedFor)
{
    fake_oauth_provider provider;
    // Provider settings are written next to the service's database, so this service has real
    // provider settings and does not ask for simulated sign-in.
    test_service real{[&](config& c) { provider.configure(c, fs::path(c.db_path).parent_path()); }};
    // Without simulated sign-in, the simulated authorize and token routes answer 404 as if they
    // did not exist.
    EXPECT_EQ(real.get("/api/auth/simulated/authorize?response_type=code").status, 404);
    EXPECT_EQ(real.send("POST", "/api/auth/simulated/token", "grant_type=authorization_code", "",
                        {{"Content-Type", "application/x-www-form-urlencoded"}})
                  .status,
              404);
    // rfind(prefix, 0) == 0 is a starts-with test: sign-in starts by redirecting to the configured
    // provider.
    EXPECT_EQ(real.get("/api/auth/smartsheet/start?region=us").header("Location").rfind("https://provider.example/", 0),
              0u);

    test_service simulated; // the tests' own services ask for it
    EXPECT_EQ(simulated.get("/api/auth/smartsheet/start?region=us").header("Location").rfind("/api/auth/simulated/", 0),
              0u);
}

TEST(SimulatedSignInOption, IsParsedAndRefusedWithAnHttpsOrigin)
{
    auto parse = [](std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        // The lookup answers nullopt for a name missing from the map, as for an unset environment
        // variable.
        return parse_config(args, [env](const char* name) -> std::optional<std::string> {
            auto found = env.find(name);
            return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
    };
    EXPECT_FALSE(parse({}).simulated_sign_in);
    EXPECT_TRUE(parse({"--simulated-sign-in"}).simulated_sign_in);
    EXPECT_TRUE(parse({}, {{"QUILLET_SIMULATED_SIGN_IN", "1"}}).simulated_sign_in);
    EXPECT_TRUE(parse({"--simulated-sign-in", "--public-origin", "http://time.internal"}).simulated_sign_in);
    const auto numbers = parse({"--access-token-ttl", "60", "--refresh-grace", "5", "--sign-in-rate", "7"});
    EXPECT_EQ(numbers.access_token_ttl_seconds, 60);
    EXPECT_EQ(numbers.refresh_grace_seconds, 5);
    EXPECT_EQ(numbers.sign_in_starts_per_minute, 7);

    // The first three combine simulated sign-in with an https origin, taking each from the command
    // line or the environment, with or without a trailing slash. The last three are a zero
    // lifetime, a lifetime with a unit suffix and a negative rate.
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    } refused[] = {
        {{"--simulated-sign-in", "--public-origin", "https://time.example.com"}, {}},
        {{"--public-origin", "https://time.example.com/"}, {{"QUILLET_SIMULATED_SIGN_IN", "on"}}},
        {{"--simulated-sign-in"}, {{"QUILLET_PUBLIC_ORIGIN", "https://time.example.com"}}},
        {{"--access-token-ttl", "0"}, {}},
        {{"--access-token-ttl", "15m"}, {}},
        {{"--sign-in-rate", "-1"}, {}},
    };
    for (const auto& c : refused) {
        EXPECT_THROW(parse(c.args, c.env), config_error) << ::testing::PrintToString(c.args);
    }
}

// A simulated provider on its own HTTP server and its own connections to a shared database file, as
// one instance of the service has.
class provider_instance {
public:
    provider_instance(const fs::path& db, const clock& time, std::size_t max_pending = 10'000)
        : m_pool(db.string(), 2), m_provider(m_pool, time, "client", "secret", redirect, max_pending)
    {
        {
            // The block ends the writer handle's life once migration is done, before routes are
            // served.
            auto conn = m_pool.acquire_writer();
            db::migrate(*conn);
        }
        m_provider.register_routes(m_http);
        // Binding first gives the port before the serving thread starts, so issue_code and
        // exchange can connect at once.
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_serving = std::thread([this] { m_http.listen_after_bind(); });
    }
    ~provider_instance()
    {
        // listen_after_bind blocks until stop is called, so stop must come before join, or the
        // destructor never returns.
        m_http.stop();
        m_serving.join();
    }

    // Submits the authorise form; answers the code the redirect carries.
    std::string issue_code(const std::string& email)
    {
        httplib::Client client("127.0.0.1", m_port);
        const auto submitted = client.Post("/api/auth/simulated/authorize", httplib::Params{{"name", "Person"},
                                                                                            {"email", email},
                                                                                            {"client_id", "client"},
                                                                                            {"redirect_uri", redirect},
                                                                                            {"state", "s"}});
        // A successful authorise answers with a 302 redirect whose Location carries the code. An
        // empty string is returned when no answer came.
        EXPECT_TRUE(submitted && submitted->status == 302);
        return submitted ? testing::query_param(submitted->get_header_value("Location"), "code") : std::string();
    }
    // Trades a code for an access token; answers the status and the token.
    std::pair<int, std::string> exchange(const std::string& code)
    {
        httplib::Client client("127.0.0.1", m_port);
        const auto answer =
            client.Post("/api/auth/simulated/token", httplib::Params{{"grant_type", "authorization_code"},
                                                                     {"client_id", "client"},
                                                                     {"client_secret", "secret"},
                                                                     {"code", code},
                                                                     {"redirect_uri", redirect}});
        // Status 0 stands for no answer at all.
        if (!answer)
            return {0, ""};
        // Parsing with exceptions off makes a malformed body give no token instead of throwing. A
        // token is only read from a 200 answer.
        const auto body = nlohmann::json::parse(answer->body, nullptr, false);
        return {answer->status, answer->status == 200 ? body.value("access_token", "") : ""};
    }
    // The email the profile endpoint answers for an access token, or the status when it refuses.
    std::string profile_email(const std::string& token)
    {
        httplib::Client client("127.0.0.1", m_port);
        const auto answer = client.Get("/api/auth/simulated/users/me", {{"Authorization", "Bearer " + token}});
        if (!answer || answer->status != 200)
            return answer ? std::to_string(answer->status) : "no answer";
        return nlohmann::json::parse(answer->body).value("email", "");
    }

    // The same redirect is sent with both authorise and token requests, so the two match.
    static constexpr const char* redirect = "http://127.0.0.1/api/auth/smartsheet/callback";

private:
    // Declared before m_provider, so the pool is built first; the provider's constructor is given
    // it.
    db::pool m_pool;
    auth::simulated_provider m_provider;
    httplib::Server m_http;
    std::thread m_serving;
    int m_port = 0;
};

class SimulatedProviderLimits : public DataFolder {};
class SimulatedProviderInstances : public DataFolder {};

// The simulated provider's pending codes stay bounded however many forms are sent.
TEST_F(SimulatedProviderLimits, KeepsABoundedNumberOfCodesDroppingTheOldest)
{
    testing::manual_clock time;
    // With a limit of 2, the third form must push one code out. The one-second steps give the
    // three codes different ages, so the oldest one, codes[0], is the one dropped.
    provider_instance provider(folder / "service.db", time, 2);
    std::vector<std::string> codes;
    for (int i = 0; i < 3; ++i) {
        codes.push_back(provider.issue_code("person" + std::to_string(i) + "@example.test"));
        time.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(provider.exchange(codes[0]).first, 400) << "the oldest code made room";
    EXPECT_EQ(provider.exchange(codes[1]).first, 200);
    EXPECT_EQ(provider.exchange(codes[2]).first, 200);
}

TEST_F(SimulatedProviderInstances, CodesAndTokensOfOneInstanceWorkAtAnotherOnTheSameDatabaseOnce)
{
    testing::manual_clock time;
    // Both instances share one database file and one clock, so moving time affects both.
    provider_instance first(folder / "service.db", time);
    provider_instance second(folder / "service.db", time);

    const auto code = first.issue_code("roaming@example.test");
    const auto [status, token] = second.exchange(code);
    ASSERT_EQ(status, 200) << "a code issued by one instance is redeemed by another";
    EXPECT_EQ(first.profile_email(token), "roaming@example.test");
    EXPECT_EQ(first.exchange(code).first, 400) << "and only once";
    EXPECT_EQ(second.exchange(code).first, 400);

    // Both instances redeem fresh codes at the same moment: each code goes to exactly one of them.
    for (int round = 0; round < 10; ++round) {
        // The issuing instance alternates by round, so each instance is tried as both issuer and
        // non-issuer.
        const auto raced = (round % 2 ? first : second).issue_code("raced@example.test");
        auto at_first = std::async(std::launch::async, [&] { return first.exchange(raced).first; });
        auto at_second = std::async(std::launch::async, [&] { return second.exchange(raced).first; });
        // A multiset makes the check independent of which instance wins: exactly one 200 and one
        // 400.
        const std::multiset<int> statuses = {at_first.get(), at_second.get()};
        EXPECT_EQ(statuses, (std::multiset<int>{200, 400})) << "round " << round;
    }

    // No time passed since the token was issued, so eleven minutes is longer than an access token
    // lasts.
    time.advance(std::chrono::minutes(11));
    EXPECT_EQ(second.profile_email(token), "401") << "access tokens expire";
    const auto stale = first.issue_code("late@example.test");
    // A code six minutes old is refused, so codes live less than six minutes.
    time.advance(std::chrono::minutes(6));
    EXPECT_EQ(second.exchange(stale).first, 400) << "codes expire";
}

class TokenSecretFile : public DataFolder {
protected:
    fs::path secret_file() const { return folder / "service.db.token-secret"; }
    // Only the first line is read, so a trailing newline is not part of the key.
    std::string read_secret() const
    {
        std::ifstream in(secret_file());
        std::string text;
        std::getline(in, text);
        return text;
    }
    std::optional<std::string> stored_setting() const
    {
        db::connection conn((folder / "service.db").string());
        std::optional<std::string> value;
        conn.query("SELECT value FROM settings WHERE key = 'token_secret'", {},
                   [&](const db::row& r) { value = r.text(0); });
        return value;
    }
    // Starts a service on this folder's database (with a generated secret unless one is given) and
    // answers whether it accepts an access token signed with `secret`.
    bool accepts_tokens_signed_with(const std::string& secret, std::optional<std::string> explicit_secret = {},
                                    std::optional<fs::path> named_file = {})
    {
        // Each call builds a new service on the same database, so consecutive calls act as
        // restarts.
        test_service app{[&](config& c) {
            c.db_path = (folder / "service.db").string();
            c.token_secret = explicit_secret;
            c.token_secret_file = named_file;
        }};
        const auto signed_in = app.desktop_sign_in("keys@widgets.test", "3f0c7d4e-1a2b-4c3d-8e9f-0a1b2c3d4e5f");
        auth::access_claims claims;
        claims.user_id = signed_in.body["user"]["id"].get<std::string>();
        claims.org_id = signed_in.body["org"]["id"].get<std::string>();
        claims.role = "admin";
        // The forged claims copy a real user, organisation and session, so the signature is the
        // only thing that can make the service refuse the token.
        claims.session_id =
            app.get("/api/auth/sessions", signed_in.access_token).json()["sessions"][0]["id"].get<std::string>();
        const auto forged = auth::token_signer(secret, app.time()).issue(claims);
        // 204 from ping means the forged token was accepted, so the service signs with `secret`.
        return app.get("/api/auth/ping", forged).status == 204;
    }
};

TEST_F(TokenSecretFile, IsCreatedOwnerOnlyBesideTheDatabaseAndKeptAcrossRestarts)
{
    // A made-up key is refused. This first start also generates the key file.
    EXPECT_FALSE(accepts_tokens_signed_with("a-key-nobody-generated-0123456789abcdef"));
    ASSERT_TRUE(fs::exists(secret_file()));
    struct stat info {};
    ASSERT_EQ(::stat(secret_file().c_str(), &info), 0);
    // 0600: only the owner may read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const auto secret = read_secret();
    EXPECT_GE(secret.size(), 32u);
    // The generated key is kept only in the file.
    EXPECT_FALSE(stored_setting()) << "the database holds no copy";
    EXPECT_TRUE(accepts_tokens_signed_with(secret)) << "a restart keeps the key";
    EXPECT_EQ(read_secret(), secret);
}

TEST_F(TokenSecretFile, MovesAKeyStoredInTheDatabaseIntoTheFile)
{
    // This key is stored in the settings table of a migrated database before any service starts.
    const std::string old_secret = "an-earlier-version-kept-me-in-the-database-0123456789";
    {
        db::connection conn((folder / "service.db").string());
        db::migrate(conn);
        conn.execute("INSERT INTO settings (key, value) VALUES ('token_secret', ?)", {old_secret});
    }
    // Tokens signed with the key from the database still work once the service has started. After
    // the start the key is in the file and the row is gone.
    EXPECT_TRUE(accepts_tokens_signed_with(old_secret)) << "sessions survive the move";
    EXPECT_EQ(read_secret(), old_secret);
    EXPECT_FALSE(stored_setting());
}

TEST_F(TokenSecretFile, AnExplicitSecretWinsAndAWideFileIsNarrowed)
{
    const std::string in_file = "the-generated-one-in-the-file-0123456789abcdef";
    std::ofstream(secret_file()) << in_file << "\n";
    // The file is made readable by group and others (0644), so the test can check that a later
    // start narrows it.
    fs::permissions(secret_file(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const std::string given = "given-on-the-command-line-0123456789abcdef";
    // A key given explicitly replaces the one in the file. Tokens signed with the file's key are
    // refused, and the file is left unchanged.
    EXPECT_TRUE(accepts_tokens_signed_with(given, given));
    EXPECT_FALSE(accepts_tokens_signed_with(in_file, given));
    EXPECT_EQ(read_secret(), in_file) << "the file is left alone";

    // Without an explicit key the file's key is used again, and the file's mode is cut back to
    // owner read and write.
    EXPECT_TRUE(accepts_tokens_signed_with(in_file));
    EXPECT_EQ(fs::status(secret_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TokenSecretFile, ANamedFileGivesTheKeyAndIsLeftAsItIs)
{
    const auto named = folder / "signing.key";
    const std::string key = "mounted-for-every-instance-0123456789abcdef";
    // The key ends in "\r\n". It is still accepted below, so the line ending is not taken as part
    // of the key.
    std::ofstream(named) << key << "\r\n";
    // Read-only for owner and group (0440), as a file shared between instances might be.
    const auto shared_mount = fs::perms::owner_read | fs::perms::group_read;
    fs::permissions(named, shared_mount);
    EXPECT_TRUE(accepts_tokens_signed_with(key, std::nullopt, named));
    EXPECT_FALSE(accepts_tokens_signed_with("some-other-key-0123456789abcdefghij", std::nullopt, named));
    EXPECT_EQ(fs::status(named).permissions() & fs::perms::all, shared_mount) << "an operator's file is not changed";
    EXPECT_FALSE(fs::exists(secret_file())) << "no key is generated beside the database";
}

TEST_F(TokenSecretFile, AFileThatCannotGiveAKeyStopsTheStartNamingTheOption)
{
    // Two ways to fail: a file that does not exist and a key that is too short. Either way the
    // error must quote "--token-secret-file" and the path, and no key may be generated beside the
    // database.
    std::ofstream(folder / "short.key") << "too-short\n";
    for (const auto& named : {folder / "missing.key", folder / "short.key"}) {
        SCOPED_TRACE(named.string());
        auto settings = base();
        settings.simulated_sign_in = true;
        settings.token_secret_file = named;
        server app(settings);
        try {
            app.start();
            ADD_FAILURE() << "started without a usable key";
        } catch (const std::runtime_error& refused) {
            EXPECT_NE(std::string(refused.what()).find("--token-secret-file " + named.string()), std::string::npos)
                << refused.what();
        }
        EXPECT_FALSE(fs::exists(secret_file()));
    }
}

TEST(TokenSecretSettings, ComeFromTheCommandLineOrTheEnvironmentAndAreRequiredOnPostgresql)
{
    using env_map = std::map<std::string, std::string>;
    const std::string key = "k-0123456789abcdef0123456789abcdef";
    const std::string postgres = "postgresql://quillet@db.internal/quillet";
    const struct {
        std::vector<std::string> args;
        env_map env;
        std::optional<std::string> secret;
        std::optional<std::string> file;
        const char* refusal; // empty: accepted
    } cases[] = {
        {{}, {}, std::nullopt, std::nullopt, ""},
        {{"--token-secret-file", "/run/secrets/quillet"}, {}, std::nullopt, "/run/secrets/quillet", ""},
        {{}, {{"QUILLET_TOKEN_SECRET_FILE", "/run/secrets/quillet"}}, std::nullopt, "/run/secrets/quillet", ""},
        {{"--token-secret-file", "/k"}, {{"QUILLET_TOKEN_SECRET", key}}, std::nullopt, "/k", ""},
        {{"--token-secret", key}, {{"QUILLET_TOKEN_SECRET_FILE", "/k"}}, key, std::nullopt, ""},
        {{"--db", postgres, "--token-secret-file", "/k"}, {}, std::nullopt, "/k", ""},
        {{"--db", postgres}, {{"QUILLET_TOKEN_SECRET", key}}, key, std::nullopt, ""},
        {{"--db", postgres}, {}, std::nullopt, std::nullopt, "--token-secret-file PATH (QUILLET_TOKEN_SECRET_FILE)"},
        {{"--db", "postgres://db.internal/q"}, {}, std::nullopt, std::nullopt, "--token-secret SECRET"},
        {{"--token-secret", key, "--token-secret-file", "/k"}, {}, std::nullopt, std::nullopt, "not both"},
        {{},
         {{"QUILLET_TOKEN_SECRET", key}, {"QUILLET_TOKEN_SECRET_FILE", "/k"}},
         std::nullopt,
         std::nullopt,
         "not both"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        auto env = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        // A refusal case must throw config_error with the expected text. It is not parsed a second
        // time for comparison.
        if (*c.refusal) {
            try {
                parse_config(c.args, env);
                ADD_FAILURE() << "accepted";
            } catch (const config_error& refused) {
                EXPECT_NE(std::string(refused.what()).find(c.refusal), std::string::npos) << refused.what();
            }
            continue;
        }
        const auto parsed = parse_config(c.args, env);
        EXPECT_EQ(parsed.token_secret, c.secret);
        // c.file is a string, so it is turned into a path to compare with the parsed optional
        // path.
        EXPECT_EQ(parsed.token_secret_file, c.file ? std::optional<fs::path>(*c.file) : std::nullopt);
    }
}

} // namespace
} // namespace quillet::service
