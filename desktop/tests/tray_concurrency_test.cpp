/*
 * Tests tray_controller under concurrency, using a manual clock and a manual scheduler. The first
 * test runs status and menu refreshes, left clicks and scheduled tasks on three threads at once,
 * against a tray icon that only counts calls. It then checks that the tray was updated and that
 * clicks were not over-counted. The second test uses the simulated tray's tooltip gate to freeze a
 * tick partway through its write, reports a stop from the main thread, and checks that the tray
 * ends idle with nothing left queued.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/manual_clock.hpp"
#include "platform/sim/sim_platform.hpp"
#include "testing/event_sinks.hpp"
#include "tray/tray_controller.hpp"

namespace quillet::tray {
namespace {

using namespace std::chrono_literals;

// A tray icon that tolerates calls from any thread, as the platform one does.
class locked_tray final : public platform::tray_icon {
public:
    locked_tray() : tray_icon("main") {}
    std::atomic<int> calls{0};

private:
    status set_menu_impl(const std::vector<platform::tray_menu_item>&) override { return touch(); }
    status set_tooltip_impl(std::string) override { return touch(); }
    status set_icon_impl(const platform::tray_image&) override { return touch(); }
    status set_visible_impl(platform::visibility) override { return touch(); }
    // Every override funnels into this method, so calls counts all four kinds of update together.
    // The atomic counter is the only state, so concurrent callers need no lock.
    status touch()
    {
        ++calls;
        return ok();
    }
};

// Commands, the ticker, clicks and click tasks all run at once, as they do in the shell.
TEST(TrayConcurrency, RefreshesClicksAndTicksFromManyThreads)
{
    manual_clock time;
    manual_scheduler tasks(time);
    quillet::testing::recording_sink sink;
    auto icon = std::make_shared<locked_tray>();
    std::mutex state_mutex;
    timer_snapshot state;
    std::atomic<int> toggles{0};
    // One byte is enough image data because this icon ignores the image it is given.
    constexpr std::array<std::uint8_t, 1> png{1};

    tray_hooks hooks;
    hooks.find_tray = [&]() -> std::shared_ptr<platform::tray_icon> { return icon; };
    // The hooks read state under the same mutex the first worker writes it with, so the controller
    // never sees a half-written snapshot.
    hooks.snapshot = [&]() -> result<timer_snapshot> {
        std::lock_guard lock(state_mutex);
        return state;
    };
    hooks.is_recording = [&]() -> result<bool> {
        std::lock_guard lock(state_mutex);
        return state.recording;
    };
    hooks.toggle_popover = [&] { ++toggles; };
    hooks.hide_popover = [] {};
    hooks.idle_image = {"idle", png};
    hooks.recording_image = {"recording", png};
    tray_controller tray(std::move(hooks), sink, time, tasks);
    tray.start_ticker();

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard lock(state_mutex);
                // Each pass flips the recording flag that the hooks report, so consecutive
                // refreshes see different states.
                state.recording = i % 2 == 0;
                state.elapsed_seconds = static_cast<std::uint64_t>(i);
            }
            tray.refresh_status();
            tray.refresh_menu();
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < 400; ++i) {
            tray.on_icon_event(
                {platform::tray_event_kind::click, platform::mouse_button::left, platform::button_state::up, {}, {}});
        }
    });
    workers.emplace_back([&] {
        // Advances 150ms at a time until the main thread sets stop, running whatever the ticker
        // and the click handling have scheduled in the meantime.
        while (!stop) {
            tasks.advance(150ms);
        }
    });
    workers[0].join();
    workers[1].join();
    // stop is set only after both producers have joined, so scheduled work keeps running for the
    // whole run.
    stop = true;
    workers[2].join();
    // This final advance runs any task still queued after the workers ended, before anything is
    // counted.
    tasks.advance(1s);

    EXPECT_GT(icon->calls.load(), 0);
    // Every click was either half of a double click or a single that toggled or stood down.
    EXPECT_LE(static_cast<int>(sink.size()) * 2 + toggles.load(), 400);
}

// The ticker's write is held inside set_tooltip while a worker reports the stop. Whatever
// order the two reach the tray in, it must end up showing the stop.
TEST(TrayConcurrency, AStopOvertakesATickHeldInsideTheTray)
{
    manual_clock time;
    manual_scheduler tasks(time);
    quillet::testing::recording_sink sink;
    platform::sim::sim_tray_system trays;
    constexpr std::array<std::uint8_t, 1> idle_png{1};
    constexpr std::array<std::uint8_t, 1> recording_png{2};
    platform::tray_options options;
    options.id = "main";
    options.image = {"idle", idle_png};
    ASSERT_TRUE(trays.create(std::move(options)));
    // The simulated icon lets the test read the tooltip and image name and control the tooltip
    // gate.
    auto icon = trays.icon_for_test("main");

    std::mutex state_mutex;
    timer_snapshot state;
    const auto started = time.now();
    tray_hooks hooks;
    hooks.find_tray = [&] { return trays.find("main"); };
    hooks.snapshot = [&]() -> result<timer_snapshot> {
        std::lock_guard lock(state_mutex);
        auto copy = state;
        // Elapsed time is derived from the clock only while recording, so a tick that advances the
        // clock by 1s changes the tooltip text.
        if (copy.recording) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(time.now() - started);
            copy.elapsed_seconds = static_cast<std::uint64_t>(elapsed.count());
        }
        return copy;
    };
    hooks.is_recording = [&]() -> result<bool> {
        std::lock_guard lock(state_mutex);
        return state.recording;
    };
    hooks.idle_image = {"idle", idle_png};
    hooks.recording_image = {"recording", recording_png};
    tray_controller tray(std::move(hooks), sink, time, tasks);
    tray.start_ticker();

    {
        std::lock_guard lock(state_mutex);
        state.recording = true;
    }
    tray.refresh_status();
    // The refresh after the start gives a known recording state before any tick runs.
    ASSERT_EQ(icon->icon_name(), "recording");

    // Arms the gate to hold the next single set_tooltip call, which is the tick fired by the
    // advance below.
    icon->tooltip_gate().hold_next(1);
    // The advance runs on its own thread because it blocks inside the held set_tooltip until
    // release.
    std::thread ticker([&] { tasks.advance(1s); });
    // 30s is real waiting time, so the test is bounded if the tick never reaches the tray.
    const bool held = icon->tooltip_gate().wait_for_held(1, 30s);
    // The stop is applied while the tick is frozen after reading the recording state, so the two
    // writes race for the tray.
    if (held) {
        {
            std::lock_guard lock(state_mutex);
            state.recording = false;
        }
        tray.refresh_status();
    }
    // Release comes before join on every path; otherwise the ticker thread stays blocked and join
    // hangs.
    icon->tooltip_gate().release();
    ticker.join();
    // The check comes only after release and join, so a failure never leaves the thread blocked.
    ASSERT_TRUE(held) << "the tick never reached the tray";

    // An idle tooltip is the bare name, with no elapsed time.
    EXPECT_EQ(icon->tooltip(), "Quillet Time");
    EXPECT_EQ(icon->icon_name(), "idle");
    // Zero pending tasks shows the ticker did not schedule another tick once it saw the stop.
    EXPECT_EQ(tasks.pending(), 0u) << "no ticks after the stop";
}

} // namespace
} // namespace quillet::tray
