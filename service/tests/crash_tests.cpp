/*
 * Runs the service as a child process on an on-disk database and checks three things: acknowledged
 * writes survive SIGKILL, SIGTERM ends with a clean exit, and very large logos are stored while
 * the service keeps answering. SetUp migrates and seeds a fresh database in a temporary folder and
 * inserts an admin session directly. It also signs a bearer token with the secret the child is
 * started with, so each test can call the API at once. stored_footer reopens the database once the
 * child is gone, checks its integrity and reads back the organisation footer the tests write.
 */
#include "auth/auth_repository.hpp"
#include "auth/tokens.hpp"
#include "child_service.hpp"
#include "common/crypto.hpp"
#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/migrations.hpp"
#include "seed/seed.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quillet::service {
namespace {

namespace fs = std::filesystem;
// Shared by the token signer in SetUp and every child_service, so the child accepts the fixture's
// token.
const std::string secret = "crash-test-secret-crash-test-secret-0123";

using testing::child_service;

class ProcessLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        log::set_enabled(false);
        db_path = folder / "service.db";
        // Prepare an admin session directly so the child can be called without a browser sign-in.
        db::connection conn(db_path.string());
        db::migrate(conn);
        seed::demo(conn, "2026-01-01T00:00:00.000Z");
        auth::auth_repository repo(conn);
        const auto admin = repo.find_user_by_email("admin@demo.quillet.test");
        const auto membership = repo.active_membership(admin->id);
        const auto session = new_uuid();
        repo.insert_session({session, membership->org_id, admin->id, "web", std::nullopt, std::nullopt,
                             "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z", 4'000'000'000, std::nullopt});
        static const system_clock wall;
        // The token names the session row inserted just above, for the admin's active
        // organisation.
        token = auth::token_signer(secret, wall).issue({admin->id, membership->org_id, "admin", session, 0, 0});
        org_id = membership->org_id;
    }

    std::optional<std::string> stored_footer()
    {
        db::connection conn(db_path.string());
        std::string integrity;
        conn.query("PRAGMA integrity_check", {}, [&](const db::row& r) { integrity = r.text(0); });
        // A database left torn by a killed child would report something other than "ok" here.
        EXPECT_EQ(integrity, "ok");
        std::optional<std::string> footer;
        conn.query("SELECT proposal_footer FROM organisations WHERE id = ?", {org_id},
                   [&](const db::row& r) { footer = r.optional_text(0); });
        return footer;
    }

    testing::temporary_folder folder{"quillet-crash-"};
    fs::path db_path;
    std::string token;
    std::string org_id;
};

TEST_F(ProcessLifecycle, EveryAcknowledgedWriteSurvivesSigkill)
{
    child_service child(db_path.string(), secret);
    ASSERT_GT(child.port(), 0);
    std::atomic<int> acknowledged{0};
    std::atomic<bool> keep_writing{true};
    std::atomic<bool> writer_stopped{false};
    std::thread writer([&] {
        httplib::Client client("127.0.0.1", child.port());
        // Loops until told to stop or a request fails. acknowledged always holds the highest n
        // answered with 200, so it only grows.
        for (int n = 1; keep_writing; ++n) {
            const auto body = nlohmann::json{{"proposal_footer", "write " + std::to_string(n)}}.dump();
            auto r = client.Patch("/api/orgs/me", {{"Authorization", "Bearer " + token}}, body, "application/json");
            if (!r || r->status != 200)
                break;
            acknowledged = n;
        }
        writer_stopped = true;
    });
    // Waits for 150 acknowledged writes so the kill lands in a steady stream. If the writer has
    // stopped first, a write failed before any kill.
    while (acknowledged < 150 && !writer_stopped)
        std::this_thread::yield();
    if (writer_stopped) {
        writer.join();
        FAIL() << "the service refused a write before the kill";
    }
    // The child is killed before keep_writing is cleared, so a request is likely in flight at the
    // kill. That request then fails and ends the writer loop.
    child.stop(SIGKILL);
    keep_writing = false;
    writer.join();

    const int last = acknowledged;
    const auto footer = stored_footer();
    ASSERT_TRUE(footer);
    // The write in flight at the kill may or may not have landed; nothing acknowledged may be missing.
    const int stored = std::stoi(footer->substr(std::string("write ").size()));
    // With last at 150, the stored footer may read "write 150" or "write 151", since the
    // unanswered request may have committed.
    EXPECT_GE(stored, last);
    EXPECT_LE(stored, last + 1);
}

TEST_F(ProcessLifecycle, SigtermStopsCleanlyAfterFinishingWork)
{
    child_service child(db_path.string(), secret);
    ASSERT_GT(child.port(), 0);
    httplib::Client client("127.0.0.1", child.port());
    auto r = client.Patch("/api/orgs/me", {{"Authorization", "Bearer " + token}},
                          R"({"proposal_footer":"before shutdown"})", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const int status = child.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(stored_footer(), "before shutdown");
    // Passes when the log file is absent or empty.
    EXPECT_FALSE(fs::exists(folder / "service.db-wal") && fs::file_size(folder / "service.db-wal") > 0)
        << "a clean stop checkpoints the write-ahead log";
}

// Standard base64 with padding, the encoding of an image data URL.
std::string base64(const std::string& bytes)
{
    auto text = crypto::base64url_encode(bytes);
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    // Pads with '=' to a multiple of four characters. The outer % 4 gives no padding when the
    // length is already aligned.
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

TEST_F(ProcessLifecycle, LargestLogosAreSavedAndTheServiceKeepsAnswering)
{
    child_service child(db_path.string(), secret);
    ASSERT_GT(child.port(), 0);
    httplib::Client client("127.0.0.1", child.port());
    // Large bodies take longer to send and store than the default read timeout allows.
    client.set_read_timeout(30);
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    // A 500 KB image, and the longest data URL the field takes (699,990 of 700,000 characters).
    const std::string logos[] = {"data:image/jpeg;base64," + base64(crypto::random_bytes(500'000)),
                                 "data:image/png;base64," + base64(crypto::random_bytes(524'975))};
    // 524,975 bytes encode to 699,967 characters plus one '=', giving 699,968. The 22-character
    // "data:image/png;base64," prefix brings that to 699,990.
    ASSERT_EQ(logos[1].size(), 699'990u);
    for (const auto& logo : logos) {
        SCOPED_TRACE(logo.size());
        const auto saved = client.Patch("/api/orgs/me", auth, nlohmann::json{{"proposal_logo_data_url", logo}}.dump(),
                                        "application/json");
        ASSERT_TRUE(saved) << "no answer: " << httplib::to_string(saved.error());
        EXPECT_EQ(saved->status, 200);
        const auto read = client.Get("/api/orgs/me", auth);
        ASSERT_TRUE(read) << "the service stopped answering: " << httplib::to_string(read.error());
        EXPECT_EQ(nlohmann::json::parse(read->body)["proposalLogoDataUrl"], logo);
    }
}

} // namespace
} // namespace quillet::service
