/*
 * Stresses tray_controller from several threads at once. One thread flips the recording state and
 * refreshes status and menu, another sends left-button releases, and a third keeps advancing the
 * manual scheduler so ticker and click tasks run. The hooks read a timer_snapshot guarded by its
 * own mutex and the icon counts calls atomically, so the checks are only that the icon was touched
 * and that clicks were not over-counted.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/manual_clock.hpp"
#include "testing/event_sinks.hpp"
#include "tray/tray_controller.hpp"

namespace quillet::tray {
namespace {

using namespace std::chrono_literals;

// A tray icon that tolerates calls from any thread, as the platform one does.
class locked_tray final : public platform::tray_icon {
public:
    locked_tray() : tray_icon("main") {}
    // Atomic because tray calls can arrive from any of the worker threads.
    std::atomic<int> calls{0};

private:
    status set_menu_impl(const std::vector<platform::tray_menu_item>&) override { return touch(); }
    status set_tooltip_impl(std::string) override { return touch(); }
    status set_icon_impl(const platform::tray_image&) override { return touch(); }
    status set_visible_impl(platform::visibility) override { return touch(); }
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
    constexpr std::array<std::uint8_t, 1> png{1};

    tray_hooks hooks;
    hooks.find_tray = [&]() -> std::shared_ptr<platform::tray_icon> { return icon; };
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
                // Even iterations record and odd ones stop, so refresh_status sees a change on
                // almost every pass.
                state.recording = i % 2 == 0;
                state.elapsed_seconds = static_cast<std::uint64_t>(i);
            }
            tray.refresh_status();
            tray.refresh_menu();
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < 400; ++i) {
            tray.on_icon_event({platform::tray_event_kind::click, platform::mouse_button::left,
                                platform::button_state::up, {}, {}});
        }
    });
    // Spins until stop is set, so scheduled click and tick tasks keep falling due while the other
    // workers run.
    workers.emplace_back([&] {
        while (!stop) {
            tasks.advance(150ms);
        }
    });
    workers[0].join();
    workers[1].join();
    // Set only after the refresher and the clicker have joined, so the scheduler thread runs tasks
    // for as long as they work.
    stop = true;
    workers[2].join();
    // One more second on the main thread lets any click task still pending fall due before the
    // counts are read.
    tasks.advance(1s);

    EXPECT_GT(icon->calls.load(), 0);
    // Every click was either half of a double click or a single that toggled or stood down.
    EXPECT_LE(static_cast<int>(sink.size()) * 2 + toggles.load(), 400);
}

} // namespace
} // namespace quillet::tray
