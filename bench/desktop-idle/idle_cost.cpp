// Measures what the shell's background work costs while nothing happens, side by side
// with the least that work could cost: the tray ticker's idle tick against a bare
// "lock and read a flag" task, and an idle poll with an active user against reading the
// idle clock alone. Both sides run on the same scheduler in the same process.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/manual_clock.hpp"
#include "idle/idle_monitor.hpp"
#include "tray/tray_controller.hpp"

using namespace std::chrono_literals;
using quillet::manual_clock;
using quillet::manual_scheduler;

namespace {

// An event sink whose emit drops every event, so the tray controller and idle monitor can be built
// without anything receiving what they send.
struct null_sink final : quillet::event_sink {
    void emit(std::string_view, const quillet::json&) override {}
};

// An idle clock whose last input is always at the same millisecond as now: 1000 − 1000 gives 0 ms
// idle on every read, so each poll sees an active user.
class active_user final : public quillet::platform::idle_clock {
    quillet::result<quillet::platform::input_ticks> read_impl() const override
    {
        return quillet::platform::input_ticks{1000, 1000};
    }
};

// Builds the work on a fresh manual clock and scheduler, then returns the mean wall time per tick;
// the value setup returns is held in keep_alive until the function returns, so whatever it owns
// stays alive through the whole advance.
template <typename Setup>
double ns_per_tick(Setup&& setup, std::chrono::seconds period, int ticks)
{
    manual_clock time;
    manual_scheduler tasks(time);
    auto keep_alive = setup(time, tasks);
    const auto start = std::chrono::steady_clock::now();
    // Moving manual time forward by period × ticks runs a task repeating every period that many
    // times with no real waiting, so only the work itself is timed; e.g. 1 s × 200000 covers
    // 200000 s of manual time.
    tasks.advance(period * ticks);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Elapsed nanoseconds over the tick count; e.g. 50 ms over 200000 ticks gives 250 ns per tick.
    return std::chrono::duration<double, std::nano>(elapsed).count() / ticks;
}

} // namespace

int main(int argc, char** argv)
{
    // Tick count from the first argument, 200000 when none is given.
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 200000;
    std::mutex state_mutex;
    // Nothing here sets this to true, so every side sees a timer that is not recording.
    bool recording = false;

    // Floor for the tray tick: a 1 s repeating task that only takes the shared lock and reads the
    // flag.
    const double baseline_tick = ns_per_tick(
        [&](manual_clock&, manual_scheduler& tasks) {
            return tasks.schedule(1s, quillet::repeat::every_period, [&] {
                std::lock_guard lock(state_mutex);
                // volatile keeps the compiler from dropping the read, so the floor really pays for
                // the load.
                volatile bool seen = recording;
                (void)seen;
            });
        },
        1s, ticks);

    null_sink sink;
    const double tray_tick = ns_per_tick(
        [&](manual_clock& time, manual_scheduler& tasks) {
            quillet::tray::tray_hooks hooks;
            // find_tray hands back an empty pointer, so no platform tray takes part in the
            // measured tick.
            hooks.find_tray = [] { return std::shared_ptr<quillet::platform::tray_icon>(); };
            hooks.is_recording = [&]() -> quillet::result<bool> {
                std::lock_guard lock(state_mutex);
                return recording;
            };
            // The controller is returned to ns_per_tick so it lives until timing ends.
            auto tray = std::make_shared<quillet::tray::tray_controller>(std::move(hooks), sink, time, tasks);
            tray->start_ticker();
            return tray;
        },
        1s, ticks);

    active_user user;
    std::atomic<std::uint64_t> threshold{300};
    // Floor for the idle poll: every 15 s it reads what the monitor's hooks and clock offer (the
    // recording flag, the threshold and the idle clock) and does nothing more.
    const double baseline_poll = ns_per_tick(
        [&](manual_clock&, manual_scheduler& tasks) {
            return tasks.schedule(15s, quillet::repeat::every_period, [&] {
                {
                    std::lock_guard lock(state_mutex);
                    volatile bool seen = recording;
                    (void)seen;
                }
                volatile auto limit = threshold.load();
                (void)limit;
                auto ticks_now = user.read();
                volatile auto idle = ticks_now->now_ms - ticks_now->last_input_ms;
                (void)idle;
            });
        },
        15s, ticks);

    // The shell's idle monitor on the same 15 s period, with the same active user and the same
    // recording and threshold hooks.
    const double idle_poll = ns_per_tick(
        [&](manual_clock&, manual_scheduler& tasks) {
            auto monitor = std::make_shared<quillet::idle::idle_monitor>(
                user,
                quillet::idle::idle_hooks{[&]() -> quillet::result<bool> {
                                              std::lock_guard lock(state_mutex);
                                              return recording;
                                          },
                                          [&] { return threshold.load(); }},
                sink, tasks);
            monitor->start();
            return monitor;
        },
        15s, ticks);

    // Each row prints the shell cost, its floor and their ratio; e.g. 500 ns against 250 ns prints
    // 2.00x, the edge of the stated target.
    std::printf("%-34s %10s %10s %7s\n", "work while idle", "shell ns", "floor ns", "ratio");
    std::printf("%-34s %10.1f %10.1f %6.2fx\n", "tray tick, no timer running", tray_tick, baseline_tick,
                tray_tick / baseline_tick);
    std::printf("%-34s %10.1f %10.1f %6.2fx\n", "idle poll, user active", idle_poll, baseline_poll,
                idle_poll / baseline_poll);
    std::printf("(%d ticks each; scheduler overhead is on both sides. Target: within 2x of the floor.)\n", ticks);
    return 0;
}
