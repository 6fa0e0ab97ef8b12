/*
 * Tests the two schedulers. manual_scheduler runs due tasks as a manual_clock is advanced;
 * thread_scheduler runs them on its own thread. The tests cover due order, repeating tasks,
 * cancellation, tasks that schedule further tasks, and that destruction neither waits for nor runs
 * far-future tasks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>

#include "core/manual_clock.hpp"
#include "core/system_clock.hpp"

namespace quillet {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, RunsDueTasksInOrderAtTheirOwnTime)
{
    manual_clock time;
    manual_scheduler tasks(time);
    const auto start = time.now();
    std::vector<std::pair<std::string, clock::duration>> ran;
    // note returns a task that records its name and the clock time since start. The name is
    // captured by copy because the returned lambda outlives each call to note.
    auto note = [&](std::string name) { return [&, name] { ran.emplace_back(name, time.now() - start); }; };
    tasks.schedule(15s, repeat::once, note("watchdog"));
    tasks.schedule(400ms, repeat::once, note("click"));
    tasks.schedule(1s, repeat::every_period, note("tick"));
    // Each task sees the clock at its own due time, not at the end of the advance. The 15 s
    // watchdog is not yet due.
    tasks.advance(2500ms);
    EXPECT_EQ(ran,
              (std::vector<std::pair<std::string, clock::duration>>{{"click", 400ms}, {"tick", 1s}, {"tick", 2s}}));
    EXPECT_EQ(time.now() - start, 2500ms);
    ran.clear();
    tasks.advance(13s);
    EXPECT_EQ(ran.size(), 14u); // 13 ticks (3 s … 15 s) and the watchdog at 15 s
    auto watchdog = std::find_if(ran.begin(), ran.end(), [](const auto& entry) { return entry.first == "watchdog"; });
    ASSERT_NE(watchdog, ran.end());
    EXPECT_EQ(watchdog->second, 15s);
}

TEST(ManualScheduler, CancelledTasksDoNotRunAndTasksMayScheduleTasks)
{
    manual_clock time;
    manual_scheduler tasks(time);
    int ticks = 0;
    auto ticker = tasks.schedule(1s, repeat::every_period, [&] { ++ticks; });
    bool chained = false;
    // The inner task is due at 2 s, inside the same 3 s advance, so it runs in this advance.
    tasks.schedule(1s, repeat::once, [&] { tasks.schedule(1s, repeat::once, [&] { chained = true; }); });
    tasks.advance(3s);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(chained);
    ticker->cancel();
    tasks.advance(10s);
    EXPECT_EQ(ticks, 3);
    // The one-shot tasks have run and the ticker was cancelled, so nothing is left.
    EXPECT_EQ(tasks.pending(), 0u);
}

TEST(ThreadScheduler, RunsOnItsOwnThreadAndStopsOnDestruction)
{
    std::mutex mutex;
    std::condition_variable done;
    std::thread::id ran_on;
    std::atomic<int> repeats{0};
    {
        thread_scheduler tasks;
        tasks.schedule(1ms, repeat::once, [&] {
            std::lock_guard lock(mutex);
            ran_on = std::this_thread::get_id();
            done.notify_all();
        });
        auto repeating = tasks.schedule(1ms, repeat::every_period, [&] { ++repeats; });
        std::unique_lock lock(mutex);
        // This waits up to 5 s for the one-shot task to record its thread.
        ASSERT_TRUE(done.wait_for(lock, 5s, [&] { return ran_on != std::thread::id{}; }));
        repeating->cancel();
        // A task far in the future must not hold up destruction.
        tasks.schedule(1h, repeat::once, [] { FAIL() << "ran after destruction"; });
    }
    // The task ran on the scheduler's thread, not the test's.
    EXPECT_TRUE(ran_on != std::this_thread::get_id());
}

// A cancelled task must not stay queued: a stopped ticker would otherwise still wake the
// scheduler's thread when it falls due.
TEST(ThreadScheduler, ACancelledTaskLeavesTheQueueAtOnce)
{
    thread_scheduler tasks;
    auto ticker = tasks.schedule(1h, repeat::every_period, [] {});
    auto watchdog = tasks.schedule(2h, repeat::once, [] {});
    EXPECT_EQ(tasks.pending(), 2u);
    ticker->cancel();
    // Cancelling removes the task from the count at once.
    EXPECT_EQ(tasks.pending(), 1u);
    watchdog->cancel();
    // A second cancel of the same task is harmless: pending stays at 0.
    watchdog->cancel();
    EXPECT_EQ(tasks.pending(), 0u);
}

} // namespace
} // namespace quillet
