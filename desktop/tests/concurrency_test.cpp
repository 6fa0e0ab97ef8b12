#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
                if (i % 50 == 0 && !f.call("timer_set_recents", {{"items", {{{"id", std::to_string(i)}, {"label", "x"}}}}})) {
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

} // namespace
} // namespace quillet
