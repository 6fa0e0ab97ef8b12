#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <numeric>
#include <thread>

#include "lib/dispatcher.hpp"
#include "testing/command_fixture.hpp"

namespace quillet {
namespace {

// Writers flip the timer and its label while readers take snapshots: every snapshot must
// be one a writer produced (label and recording from the same call), and nothing races.
TEST(TimerConcurrency, ManyThreadsSetAndReadTheTimer)
{
    testing::command_fixture f;
    constexpr int writers = 4;
    constexpr int readers = 4;
    constexpr int rounds = 400;
    std::atomic<int> torn{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < rounds; ++i) {
                const bool recording = (i + w) % 2 == 0;
                json args{{"recording", recording}};
                if (recording) {
                    args["label"] = "writer " + std::to_string(w);
                }
                if (!f.call("timer_set_recording", args)) {
                    ++failures;
                }
                if (i % 50 == 0 &&
                    !f.call("timer_set_recents", {{"items", {{{"id", std::to_string(i)}, {"label", "x"}}}}})) {
                    ++failures;
                }
            }
        });
    }
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                auto state = f.call("timer_get_state");
                if (!state) {
                    ++failures;
                    continue;
                }
                // A stopped timer never keeps a label (stops here send none), and a
                // running one always has the label its writer sent.
                if ((*state)["recording"] == (*state)["label"].is_null()) {
                    ++torn;
                }
                if ((*state)["recents"].size() > 1) {
                    ++torn;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST(TimerConcurrency, ReadinessAndThresholdFromManyThreads)
{
    testing::command_fixture f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                (void)f.call("frontend_ready");
                (void)f.call("idle_set_threshold", {{"minutes", static_cast<std::uint64_t>(t * 10 + i % 7)}});
                EXPECT_LE(f.state.idle.threshold_secs(), 3600u);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(f.state.health.is_ready());
}

platform::web_message page_call(const std::string& window, std::uint64_t id, const std::string& command,
                                const json& args)
{
    json body{{"id", id}, {"cmd", command}, {"args", args}};
    return {window, "quillet://localhost", platform::frame_kind::main, body.dump()};
}

// A page that changes a setting many times in quick succession must end with its last
// value: every window's calls run in the order it posted them.
TEST(BridgeConcurrency, EachWindowsCallsRunInTheOrderPosted)
{
    using namespace std::chrono_literals;
    std::mutex mutex;
    std::map<std::string, std::vector<std::uint64_t>> ran;
    command_table table;
    auto record = [&](const call_context& caller, const json& args) -> result<json> {
        const auto n = args["n"].get<std::uint64_t>();
        if (n % 2 == 0) {
            // Long enough for a second worker to take the next call, were it allowed to.
            std::this_thread::sleep_for(50us);
        }
        std::lock_guard lock(mutex);
        ran[caller.window_label].push_back(n);
        return json(nullptr);
    };
    table.add("record", {{"n", arg_type::unsigned_integer}}, record);
    origin_policy origins("quillet://localhost", "");
    std::atomic<int> replies{0};
    dispatcher bridge(table, origins, [&](const std::string&, std::string) { ++replies; });

    constexpr std::uint64_t calls = 200;
    for (const char* window : {"main", "popover"}) {
        for (std::uint64_t n = 0; n < calls; ++n) {
            bridge.on_message(page_call(window, n + 1, "record", {{"n", n}}));
        }
    }
    bridge.drain();

    std::vector<std::uint64_t> posted(calls);
    std::iota(posted.begin(), posted.end(), 0);
    EXPECT_EQ(ran["main"], posted);
    EXPECT_EQ(ran["popover"], posted);
    EXPECT_EQ(replies.load(), static_cast<int>(2 * calls));
}

// One window's call that waits for the other window's call must not stall the bridge.
TEST(BridgeConcurrency, WindowsCallsRunSideBySide)
{
    using namespace std::chrono_literals;
    std::mutex mutex;
    std::condition_variable changed;
    bool other_ran = false;
    bool met = false;
    command_table table;
    table.add("wait_for_other", {}, [&](const call_context&, const json&) -> result<json> {
        std::unique_lock lock(mutex);
        // Generous: the other call is due at once; this only ends a broken run.
        met = changed.wait_for(lock, 30s, [&] { return other_ran; });
        return json(nullptr);
    });
    table.add("other", {}, [&](const call_context&, const json&) -> result<json> {
        {
            std::lock_guard lock(mutex);
            other_ran = true;
        }
        changed.notify_all();
        return json(nullptr);
    });
    origin_policy origins("quillet://localhost", "");
    dispatcher bridge(table, origins, [](const std::string&, std::string) {});
    bridge.on_message(page_call("main", 1, "wait_for_other", json::object()));
    bridge.on_message(page_call("popover", 1, "other", json::object()));
    bridge.drain();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(met);
}

} // namespace
} // namespace quillet
