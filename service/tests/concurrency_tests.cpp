#include "common/ids.hpp"
#include "db/database.hpp"
#include "test_server.hpp"
#include "time_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quillet::service {
namespace {

using testing::test_service;

// Runs `work(i)` on `count` threads released together.
template <typename Work>
void together(int count, Work work) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      work(i);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
}

// Commits leave the write-ahead log to a background thread, which must still copy it back into the
// database file while every connection stays open, and stop cleanly with the pool.
TEST(Concurrency, TheLogIsCopiedBackWhileConnectionsStayOpen) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quillet-log-" + new_uuid());
  fs::create_directories(folder);
  const auto path = (folder / "log.db").string();
  constexpr int rows = 1500;  // about 1,500 pages of 4 KB, past the point where a checkpoint is due
  {
    db::pool pool(path, 2);
    {
      auto writer = pool.acquire_writer();
      db::transaction tx(*writer);
      writer->execute("CREATE TABLE blobs (b BLOB NOT NULL)");
      for (int i = 0; i < rows; ++i) writer->execute("INSERT INTO blobs VALUES (zeroblob(4000))");
      tx.commit();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::file_size(path) < static_cast<std::uintmax_t>(rows) * 4000 && std::chrono::steady_clock::now() < deadline) {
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
TEST(Concurrency, ARefreshTokenRotatesOnceEvenWhenRacing) {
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

TEST(Concurrency, ParallelWritesAreAllKeptAndNeverFail) {
  test_service app;
  const auto admin = app.access_token_for("boss@parallel.test");
  const char* keys[] = {"clients", "invoices", "estimates", "approvals", "companion_pet", "expenses", "budgets", "reporting"};
  std::atomic<int> failures{0};
  together(8, [&](int i) {
    for (int round = 0; round < 5; ++round) {
      const auto r = app.send_json("PATCH", "/api/orgs/me/features", {{"features", {{keys[i], round % 2 == 1}}}}, admin);
      if (r.status != 200) failures++;
    }
  });
  EXPECT_EQ(failures, 0);
  // Every thread's last write switched its feature off; none may be lost.
  const auto states = app.get("/api/orgs/me/features", admin).json()["states"];
  for (const char* key : keys) EXPECT_EQ(states[key]["orgEnabled"], false) << key;
}

TEST(Concurrency, ParallelFirstSignInsFromOneDomainMakeOneOrganisation) {
  test_service app;
  std::atomic<int> signed_in{0};
  together(5, [&](int i) {
    const auto r = app.browser_sign_in("person" + std::to_string(i) + "@samedomain.test");
    if (r.header("Location") == "/day") signed_in++;
  });
  // The first one creates the organisation; the others belong to a known domain.
  EXPECT_EQ(signed_in, 1);
  auto conn = app.service().database().acquire();
  std::int64_t orgs = 0;
  conn->query("SELECT COUNT(*) FROM organisations WHERE email_domain = 'samedomain.test'", {},
              [&](const db::row& r) { orgs = r.integer(0); });
  EXPECT_EQ(orgs, 1);
}

class TimeConcurrency : public testing::demo_time {};

// A create retried while the first attempt is still in flight must still make one entry.
TEST_F(TimeConcurrency, TwentyParallelCreatesWithOneKeyMakeOneEntry) {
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
  for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_entries WHERE idempotency_key = ?", {body["idempotency_key"].get<std::string>()}), 1);
}

// Starts and stops racing each other never leave two running timers or a failed request.
TEST_F(TimeConcurrency, RacingStartsAndStopsKeepOneRunningTimer) {
  std::atomic<int> failures{0};
  together(8, [&](int i) {
    for (int round = 0; round < 5; ++round) {
      const auto r = (i + round) % 2 == 0
                         ? app.send_json("POST", "/api/time-entries/timer/start", timer_body(), member)
                         : app.send_json("POST", "/api/time-entries/timer/stop", nlohmann::json::object(), member);
      if (r.status != 201 && r.status != 200 && r.status != 404) failures++;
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

}  // namespace
}  // namespace quillet::service
