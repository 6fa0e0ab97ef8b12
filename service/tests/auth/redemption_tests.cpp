// A sign-in state and an app code are each redeemed once, even by two connections whose
// transactions interleave at READ COMMITTED, the weakest isolation the service runs at.
#include "test_server.hpp"

#include "auth/auth_repository.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace quillet::service {
namespace {

using auth::auth_repository;

struct redemption_case {
    const char* name;
    std::function<void(auth_repository&)> store;
    // Answers whether this caller redeemed it.
    std::function<bool(auth_repository&)> redeem;
};

// Whether the server process behind `pid` is waiting for a lock another transaction holds.
bool waits_for_lock(db::connection& watcher, std::int64_t pid)
{
    return watcher
        .query_one("SELECT 1 FROM pg_stat_activity WHERE pid = ? AND wait_event_type = 'Lock'", {pid},
                   [](const db::row&) { return true; })
        .value_or(false);
}

// The first redeemer has changed the row and not yet committed; the second reads the row as it was
// committed, then waits for the first's row lock. Once the first commits, the second must come away
// with nothing: a read of the row before the change decides nothing.
TEST(SignInRedemption, TheLaterOfTwoInterleavedRedemptionsGetsNothing)
{
    const auto server = testing::test_postgres();
    if (!server)
        GTEST_SKIP() << "needs PostgreSQL (run under testing/with_postgres.sh): SQLite runs one writer at a time";
    const std::int64_t now = 1'780'000'000;
    const redemption_case cases[] = {
        {"sign-in attempt",
         [&](auth_repository& repo) {
             repo.insert_attempt("state-hash", {"us", "desktop", "challenge", now + 600, "nonce-hash"});
         },
         [](auth_repository& repo) { return repo.take_attempt("state-hash").has_value(); }},
        {"app code",
         [&](auth_repository& repo) {
             repo.insert_code("code-hash", {"org", "user", "desktop", "challenge", now + 300, std::nullopt});
         },
         [&](auth_repository& repo) { return repo.redeem_code("code-hash", "2026-06-01T00:00:00Z", now).has_value(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto location = testing::fresh_postgres_schema(*server);
        db::connection first(location);
        db::migrate(first);
        first.execute_script("INSERT INTO organisations (id, name, created_at) VALUES ('org', 'Org', 'now');"
                             "INSERT INTO users (id, name, email, created_at) VALUES ('user', 'U', 'u@x.test', 'now')");
        auth_repository first_repo(first);
        c.store(first_repo);

        db::connection second(location);
        db::connection watcher(location);
        const auto second_pid =
            second.query_one("SELECT pg_backend_pid()", {}, [](const db::row& r) { return r.integer(0); }).value();

        db::transaction first_tx(first, db::isolation::read_committed);
        EXPECT_TRUE(c.redeem(first_repo)) << "the first redeemer gets it";
        std::atomic<bool> second_done{false};
        std::optional<bool> second_won;
        std::thread later([&] {
            auth_repository second_repo(second);
            db::transaction tx(second, db::isolation::read_committed);
            second_won = c.redeem(second_repo);
            tx.commit();
            second_done = true;
        });
        // Commit only once the second is held up by the first's change (or has finished without it).
        while (!second_done && !waits_for_lock(watcher, second_pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        first_tx.commit();
        later.join();
        EXPECT_EQ(second_won, false) << "the later redeemer must not get it too";
    }
}

} // namespace
} // namespace quillet::service
