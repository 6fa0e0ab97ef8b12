#include "common/ids.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "test_server.hpp"
#include "time_fixture.hpp"
#include "together.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quillet::service {
namespace {

using testing::test_service;

using testing::together;

// A loopback connection opened without waiting for the handshake, closed when it goes.
class raw_connection {
public:
    explicit raw_connection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~raw_connection() { ::close(m_fd); }
    raw_connection(const raw_connection&) = delete;
    raw_connection& operator=(const raw_connection&) = delete;

    // Whether the handshake has completed, waiting at most `limit` for it.
    bool established(std::chrono::milliseconds limit) const
    {
        pollfd entry{m_fd, POLLOUT, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1)
            return false;
        int error = 0;
        socklen_t size = sizeof error;
        return ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    // Sends one request that asks for the connection to be closed, and answers the status line.
    std::string ask(const std::string& path) const
    {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            return "send failed";
        }
        std::string answer;
        char buffer[512];
        for (;;) {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, 10'000) != 1)
                return "no answer: " + answer;
            const auto got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        return answer.substr(0, answer.find("\r\n"));
    }

private:
    int m_fd;
};

// A client that keeps its connection open after an answer, as browsers do.
std::unique_ptr<httplib::Client> kept_alive_client(int port)
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_keep_alive(true);
    client->set_read_timeout(10);
    return client;
}

// Idle connections hold a worker each until their keep-alive timeout ends them. With more of them
// than there are workers, a signed-in request still gets its answer within two seconds.
TEST(Concurrency, IdleConnectionsDoNotKeepASignedInRequestWaiting)
{
    enum class idle_kind {
        never_asked,
        asked_once
    };
    for (const auto kind : {idle_kind::never_asked, idle_kind::asked_once}) {
        SCOPED_TRACE(kind == idle_kind::never_asked ? "connections that never send a request"
                                                    : "connections kept open after one answer");
        test_service app([](config& c) {
            c.threads = 4;
            c.keep_alive_timeout = std::chrono::seconds(1);
        });
        const auto token = app.access_token_for("idle@widgets.test");
        std::vector<std::unique_ptr<raw_connection>> silent;
        std::vector<std::unique_ptr<httplib::Client>> kept;
        for (int i = 0; i < 6; ++i) {
            if (kind == idle_kind::never_asked) {
                silent.push_back(std::make_unique<raw_connection>(app.port()));
                ASSERT_TRUE(silent.back()->established(std::chrono::milliseconds(2000)));
            } else {
                kept.push_back(kept_alive_client(app.port()));
                const auto answer = kept.back()->Get("/api/auth/availability");
                ASSERT_TRUE(answer) << httplib::to_string(answer.error());
            }
        }
        httplib::Client client("127.0.0.1", app.port());
        client.set_connection_timeout(2);
        client.set_read_timeout(2);
        client.set_write_timeout(2);
        const auto answer = client.Get("/api/orgs/me", {{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(answer) << "no answer within 2 s: " << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200) << answer->body;
    }
}

// Beyond the connection bound the service takes no more connections until one closes; they wait in
// the system's listen queue, which must hold a burst far beyond the handful the HTTP library asks
// for, or their handshakes are dropped and retried seconds later.
TEST(Concurrency, ConnectionsBeyondTheBoundWaitInTheListenQueue)
{
    test_service app([](config& c) {
        c.threads = 4;
        c.max_connections = 1;
        c.keep_alive_timeout = std::chrono::seconds(60);
    });
    auto holder = kept_alive_client(app.port());
    const auto first = holder->Get("/api/auth/availability");
    ASSERT_TRUE(first) << httplib::to_string(first.error());

    // A free worker could serve this at once; the bound makes it wait for the holder to leave.
    std::vector<std::unique_ptr<raw_connection>> burst;
    for (int i = 0; i < 40; ++i)
        burst.push_back(std::make_unique<raw_connection>(app.port()));
    auto waiting = std::async(std::launch::async, [&] { return burst.front()->ask("/api/auth/availability"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "answered while the only connection the service may hold was taken";
    for (std::size_t i = 0; i < burst.size(); ++i) {
        EXPECT_TRUE(burst[i]->established(std::chrono::milliseconds(2000))) << "connection " << i << " was dropped";
    }

    holder.reset();
    EXPECT_EQ(waiting.get(), "HTTP/1.1 200 OK");
    for (std::size_t i = 1; i < burst.size(); ++i) {
        EXPECT_EQ(burst[i]->ask("/api/auth/availability"), "HTTP/1.1 200 OK") << "connection " << i;
    }
}

// Commits leave the write-ahead log to a background thread, which must still copy it back into the
// database file while every connection stays open, and stop cleanly with the pool.
TEST(Concurrency, TheLogIsCopiedBackWhileConnectionsStayOpen)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("quillet-log-" + new_uuid());
    fs::create_directories(folder);
    const auto path = (folder / "log.db").string();
    constexpr int rows = 1500; // about 1,500 pages of 4 KB, past the point where a checkpoint is due
    {
        db::pool pool(path, 2);
        {
            auto writer = pool.acquire_writer();
            db::transaction tx(*writer);
            writer->execute("CREATE TABLE blobs (b BLOB NOT NULL)");
            for (int i = 0; i < rows; ++i)
                writer->execute("INSERT INTO blobs VALUES (zeroblob(4000))");
            tx.commit();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fs::file_size(path) < static_cast<std::uintmax_t>(rows) * 4000 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(fs::file_size(path), static_cast<std::uintmax_t>(rows) * 4000) << "the log was never copied back";
        auto reader = pool.acquire();
        std::int64_t seen = 0;
        reader->query("SELECT COUNT(*) FROM blobs", {}, [&](const db::row& r) { seen = r.integer(0); });
        EXPECT_EQ(seen, rows);
    }
    db::connection reopened(path);
    std::int64_t kept = 0;
    reopened.query("SELECT COUNT(*) FROM blobs", {}, [&](const db::row& r) { kept = r.integer(0); });
    EXPECT_EQ(kept, rows);
    fs::remove_all(folder);
}

// Windows of one installation refreshing together all end with the one successor, signed in.
TEST(Concurrency, ARefreshTokenRotatesOnceEvenWhenRacing)
{
    test_service app;
    const auto installation = new_uuid();
    const auto tokens = app.desktop_sign_in("racer@widgets.test", installation);
    std::mutex answers_mutex;
    std::set<std::string> successors;
    std::atomic<int> other{0};
    together(6, [&](int) {
        const auto r = app.send_json("POST", "/api/auth/native/refresh",
                                     {{"refresh_token", tokens.refresh_token}, {"installation_id", installation}});
        if (r.status != 200) {
            other++;
            return;
        }
        std::lock_guard lock(answers_mutex);
        successors.insert(r.json().value("refresh_token", std::string()));
    });
    EXPECT_EQ(other, 0);
    ASSERT_EQ(successors.size(), 1u);
    EXPECT_EQ(app.send_json("POST", "/api/auth/native/refresh",
                            {{"refresh_token", *successors.begin()}, {"installation_id", installation}})
                  .status,
              200);
}

// Copies of one app code sent at once give one pair of tokens; every other copy is answered as a
// code used before.
TEST(Concurrency, OneAppCodeExchangedByManyAtOnceGivesOneTokenPair)
{
    test_service app;
    const auto [verifier, challenge] = testing::verifier_pair();
    const auto code = testing::query_param(app.desktop_callback("racer@widgets.test", challenge), "code");
    ASSERT_FALSE(code.empty());
    std::mutex answers_mutex;
    std::set<std::string> refresh_tokens;
    std::multiset<int> statuses;
    std::set<std::string> refusals;
    together(8, [&](int) {
        const auto r = app.send_json("POST", "/api/auth/native/exchange",
                                     {{"code", code}, {"code_verifier", verifier}, {"installation_id", new_uuid()}});
        std::lock_guard lock(answers_mutex);
        statuses.insert(r.status);
        if (r.status == 200)
            refresh_tokens.insert(r.json().value("refresh_token", std::string()));
        else
            refusals.insert(r.body);
    });
    EXPECT_EQ(statuses.count(200), 1u);
    EXPECT_EQ(statuses.count(400), 7u);
    EXPECT_EQ(refresh_tokens.size(), 1u);
    const auto replay = app.send_json("POST", "/api/auth/native/exchange",
                                      {{"code", code}, {"code_verifier", verifier}, {"installation_id", new_uuid()}});
    EXPECT_EQ(refusals, std::set<std::string>{replay.body}) << "the losers are answered as a code used before";
    auto conn = app.service().database().acquire();
    const auto sessions = conn->query_one("SELECT COUNT(*) FROM sessions WHERE client = 'desktop'", {},
                                          [](const db::row& r) { return r.integer(0); });
    EXPECT_EQ(sessions, 1);
}

TEST(Concurrency, ParallelWritesAreAllKeptAndNeverFail)
{
    test_service app;
    const auto admin = app.access_token_for("boss@parallel.test");
    const char* keys[] = {"clients",       "invoices", "estimates", "approvals",
                          "companion_pet", "expenses", "budgets",   "reporting"};
    std::atomic<int> failures{0};
    together(8, [&](int i) {
        for (int round = 0; round < 5; ++round) {
            const auto r =
                app.send_json("PATCH", "/api/orgs/me/features", {{"features", {{keys[i], round % 2 == 1}}}}, admin);
            if (r.status != 200)
                failures++;
        }
    });
    EXPECT_EQ(failures, 0);
    // Every thread's last write switched its feature off; none may be lost.
    const auto states = app.get("/api/orgs/me/features", admin).json()["states"];
    for (const char* key : keys)
        EXPECT_EQ(states[key]["orgEnabled"], false) << key;
}

TEST(Concurrency, ParallelFirstSignInsFromOneDomainMakeOneOrganisation)
{
    test_service app;
    std::atomic<int> signed_in{0};
    together(5, [&](int i) {
        const auto r = app.browser_sign_in("person" + std::to_string(i) + "@samedomain.test");
        if (r.header("Location") == "/day")
            signed_in++;
    });
    // The first one creates the organisation; the others belong to a known domain.
    EXPECT_EQ(signed_in, 1);
    auto conn = app.service().database().acquire();
    std::int64_t orgs = 0;
    conn->query("SELECT COUNT(*) FROM organisations WHERE email_domain = 'samedomain.test'", {},
                [&](const db::row& r) { orgs = r.integer(0); });
    EXPECT_EQ(orgs, 1);
}

// Instances that start together against one fresh PostgreSQL database migrate it once: the run
// holds an advisory lock, so the later ones find every version applied.
TEST(Concurrency, InstancesStartingTogetherMigrateOneDatabaseOnce)
{
    const auto server = testing::test_postgres();
    if (!server)
        GTEST_SKIP() << "needs PostgreSQL (run under testing/with_postgres.sh)";
    const auto location = testing::fresh_postgres_schema(*server);
    const auto& migrations = db::embedded_migrations();
    std::vector<int> versions(4, 0);
    together(4, [&](int i) {
        db::connection conn(location);
        versions[static_cast<std::size_t>(i)] = db::migrate(conn);
    });
    for (const int version : versions)
        EXPECT_EQ(version, migrations.back().version);
    db::connection conn(location);
    std::int64_t rows = 0, distinct = 0;
    conn.query("SELECT COUNT(*), COUNT(DISTINCT version) FROM schema_version", {}, [&](const db::row& r) {
        rows = r.integer(0);
        distinct = r.integer(1);
    });
    EXPECT_EQ(rows, static_cast<std::int64_t>(migrations.size()));
    EXPECT_EQ(distinct, rows);
}

// A unit of work whose transaction loses a race to another writer runs again from the start on a
// fresh transaction, and only what its last run did is committed; one that loses every time gives up.
TEST(Concurrency, AWriteThatLosesARaceRunsAgain)
{
    const auto server = testing::test_postgres();
    if (!server)
        GTEST_SKIP() << "needs PostgreSQL (run under testing/with_postgres.sh)";
    struct race_case {
        const char* name;
        int lost_runs; // runs during which a rival commits a change to the row read
        int expected_runs;
        bool commits;
    };
    const race_case cases[] = {
        {"lost once", 1, 2, true},
        {"lost every time", db::detail::max_attempts, db::detail::max_attempts, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto location = testing::fresh_postgres_schema(*server);
        db::pool pool(location, 2);
        pool.acquire()->execute_script("CREATE TABLE counters (id INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
                                       "INSERT INTO counters VALUES (1, 0)");
        db::connection rival(location);
        int runs = 0;
        std::int64_t rival_total = 0;
        auto work = [&](db::lease& conn) {
            ++runs;
            const auto n = conn->query_one("SELECT n FROM counters WHERE id = 1", {},
                                           [](const db::row& r) { return r.integer(0); });
            if (runs <= c.lost_runs) {
                // Committed after this transaction's snapshot: writing the row now is a lost race.
                rival.execute("UPDATE counters SET n = n + 10 WHERE id = 1");
                rival_total += 10;
            }
            conn->execute("UPDATE counters SET n = ? WHERE id = 1", {n.value_or(-1) + 1});
            return n.value_or(-1);
        };
        std::optional<std::int64_t> seen;
        bool gave_up = false;
        try {
            seen = db::run_in_transaction(pool, db::isolation::serializable, work);
        } catch (const db::retryable_error&) {
            gave_up = true;
        }
        EXPECT_EQ(runs, c.expected_runs);
        EXPECT_EQ(gave_up, !c.commits);
        const auto stored = pool.acquire()->query_one("SELECT n FROM counters WHERE id = 1", {},
                                                      [](const db::row& r) { return r.integer(0); });
        if (c.commits) {
            EXPECT_EQ(seen, rival_total) << "the last run read what the rival committed";
            EXPECT_EQ(stored, rival_total + 1);
        } else {
            EXPECT_EQ(stored, rival_total) << "no run of the work was committed";
        }
    }
}

// An insert that meets a key a concurrent transaction committed after this one read it absent is
// refused as a duplicate by PostgreSQL when the rival did not run serialisable. At SERIALIZABLE the
// work runs once more and finds the row; a key that was there all along fails twice and propagates,
// and at READ COMMITTED nothing is run again.
TEST(Concurrency, AnInsertThatLosesAKeyToAConcurrentOneRunsAgainOnce)
{
    const auto server = testing::test_postgres();
    if (!server)
        GTEST_SKIP() << "needs PostgreSQL (run under testing/with_postgres.sh)";
    struct duplicate_case {
        const char* name;
        db::isolation level;
        bool present_before; // the key was committed before the work started
        int expected_runs;
        const char* expected; // what the work answers, or "refused" when the violation propagates
    };
    const duplicate_case cases[] = {
        {"raced at serializable", db::isolation::serializable, false, 2, "found"},
        {"already there", db::isolation::serializable, true, 2, "refused"},
        {"raced at read committed", db::isolation::read_committed, false, 1, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto location = testing::fresh_postgres_schema(*server);
        db::pool pool(location, 2);
        pool.acquire()->execute_script("CREATE TABLE keyed (k TEXT PRIMARY KEY, owner TEXT NOT NULL)");
        db::connection rival(location);
        if (c.present_before)
            rival.execute("INSERT INTO keyed VALUES ('k', 'rival')");
        int runs = 0;
        auto work = [&](db::lease& conn) -> std::string {
            ++runs;
            const bool found =
                conn->query_one("SELECT 1 FROM keyed WHERE k = 'k'", {}, [](const db::row&) { return true; })
                    .has_value();
            // The first run reads the key absent unless it was there before; an insert done blindly
            // on a key known to be there models a rule that never looked.
            if (found && !c.present_before)
                return "found";
            if (runs == 1 && !c.present_before)
                rival.execute("INSERT INTO keyed VALUES ('k', 'rival')");
            conn->execute("INSERT INTO keyed VALUES ('k', 'work')");
            return "inserted";
        };
        std::string answer;
        try {
            answer = db::run_in_transaction(pool, c.level, work);
        } catch (const db::unique_violation&) {
            answer = "refused";
        }
        EXPECT_EQ(runs, c.expected_runs);
        EXPECT_EQ(answer, c.expected);
        const auto owner = pool.acquire()->query_one("SELECT owner FROM keyed WHERE k = 'k'", {},
                                                     [](const db::row& r) { return r.text(0); });
        EXPECT_EQ(owner, "rival") << "the rival's row stands";
    }
}

// A unit of work that keeps losing to a writer that commits in the middle of each run gets a turn
// with no writer beside it: the rival's next transaction waits for it instead of winning again.
TEST(Concurrency, AWriteThatKeepsLosingRunsAlone)
{
    const auto server = testing::test_postgres();
    if (!server)
        GTEST_SKIP() << "needs PostgreSQL (run under testing/with_postgres.sh)";
    const auto location = testing::fresh_postgres_schema(*server);
    db::pool pool(location, 4);
    pool.acquire()->execute_script("CREATE TABLE counters (id INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
                                   "INSERT INTO counters VALUES (1, 0)");
    db::connection observer(location);
    const auto rival_waits = [&] {
        return observer
                   .query_one("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted", {},
                              [](const db::row& r) { return r.integer(0); })
                   .value_or(0) > 0;
    };
    std::vector<std::future<void>> rivals;
    int runs = 0;
    const auto seen = db::run_in_transaction(pool, db::isolation::serializable, [&](db::lease& conn) {
        ++runs;
        const auto n =
            conn->query_one("SELECT n FROM counters WHERE id = 1", {}, [](const db::row& r) { return r.integer(0); });
        // Another writer, going through the same door, changes the row this run has read.
        rivals.push_back(std::async(std::launch::async, [&pool] {
            db::run_in_transaction(pool, db::isolation::serializable, [](db::lease& rival) {
                rival->execute("UPDATE counters SET n = n + 10 WHERE id = 1");
            });
        }));
        auto& rival = rivals.back();
        while (rival.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && !rival_waits()) {
        }
        conn->execute("UPDATE counters SET n = ? WHERE id = 1", {n.value_or(-1) + 1});
        return n.value_or(-1);
    });
    for (auto& rival : rivals)
        rival.get();

    const int lost = db::detail::attempts_before_running_alone;
    EXPECT_EQ(runs, lost + 1) << "the run after the last lost race had the database to itself";
    EXPECT_EQ(seen, 10 * lost);
    const auto stored = pool.acquire()->query_one("SELECT n FROM counters WHERE id = 1", {},
                                                  [](const db::row& r) { return r.integer(0); });
    EXPECT_EQ(stored, 10 * lost + 1 + 10) << "every rival's change and the work's own are kept";
}

class TimeConcurrency : public testing::demo_time {};

// Creates racing for a person's last free places never pass the cap of ten favourites.
TEST_F(TimeConcurrency, RacingFavouriteCreatesStopAtTheCap)
{
    const auto member_id = user_id("member@demo.quillet.test");
    const auto seeded = count("SELECT COUNT(*) FROM favourites WHERE user_id = ?", {member_id});
    ASSERT_EQ(seeded, 3);
    std::vector<nlohmann::json> bodies;
    for (int i = 0; i < 10; ++i) {
        bodies.push_back({{"project_id", website()},
                          {"task_id", design()},
                          {"phase_id", discovery()},
                          {"label", "Race " + std::to_string(i)}});
    }
    std::atomic<int> created{0}, refused{0}, other{0};
    together(10, [&](int i) {
        const auto r = app.send_json("POST", "/api/favourites", bodies[static_cast<std::size_t>(i)], member);
        (r.status == 201 ? created : r.status == 409 ? refused : other)++;
    });
    EXPECT_EQ(created, 7);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM favourites WHERE user_id = ?", {member_id}), 10);
}

// A create retried while the first attempt is still in flight must still make one entry.
TEST_F(TimeConcurrency, TwentyParallelCreatesWithOneKeyMakeOneEntry)
{
    const auto body = entry_body(today(), 2700);
    std::atomic<int> created{0}, replayed{0}, other{0};
    std::vector<std::string> ids(20);
    together(20, [&](int i) {
        const auto r = app.send_json("POST", "/api/time-entries", body, member);
        (r.status == 201 ? created : r.status == 200 ? replayed : other)++;
        ids[static_cast<std::size_t>(i)] = r.json().value("id", std::string());
    });
    EXPECT_EQ(created, 1);
    EXPECT_EQ(replayed, 19);
    EXPECT_EQ(other, 0);
    for (const auto& id : ids)
        EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE idempotency_key = ?",
                    {body["idempotency_key"].get<std::string>()}),
              1);
}

// Starts and stops racing each other never leave two running timers or a failed request.
TEST_F(TimeConcurrency, RacingStartsAndStopsKeepOneRunningTimer)
{
    std::atomic<int> failures{0};
    together(8, [&](int i) {
        for (int round = 0; round < 5; ++round) {
            const auto r =
                (i + round) % 2 == 0
                    ? app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member)
                    : app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
            if (r.status != 201 && r.status != 200 && r.status != 404)
                failures++;
        }
    });
    EXPECT_EQ(failures, 0);
    EXPECT_LE(count("SELECT COUNT(*) FROM time_entries WHERE user_id = ? AND is_running = 1",
                    {user_id("member@demo.quillet.test")}),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE is_running = 0 AND timer_started_at IS NOT NULL "
                    "AND hours_seconds < 0"),
              0);
}

} // namespace
} // namespace quillet::service
