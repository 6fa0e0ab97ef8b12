/*
 * Exercises tray_controller with a manual clock and scheduler and a fake tray icon that records
 * every menu, tooltip and icon write. The fixture keeps the timer state itself and answers each
 * hook from it. Tests cover the elapsed-time ticker and when it is scheduled, skipping unchanged
 * writes, menu choices turned into events or hook calls, and the 400 ms window that tells single
 * clicks from double clicks.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/manual_clock.hpp"
#include "testing/event_sinks.hpp"
#include "tray/tray_controller.hpp"

namespace quillet::tray {
namespace {

using namespace std::chrono_literals;
using quillet::testing::recording_sink;

// Keeps the last menu and every tooltip and icon name in order, so tests can count writes as well
// as read values.
class fake_tray final : public platform::tray_icon {
public:
    fake_tray() : tray_icon("main") {}

    std::vector<platform::tray_menu_item> menu;
    int menus_set = 0;
    std::vector<std::string> tooltips;
    std::vector<std::string> icons_set;
    // Each unit makes the next set_icon fail once and record nothing.
    int failing_icon_sets = 0;

private:
    status set_menu_impl(const std::vector<platform::tray_menu_item>& items) override
    {
        menu = items;
        ++menus_set;
        return ok();
    }
    status set_tooltip_impl(std::string text) override
    {
        tooltips.push_back(std::move(text));
        return ok();
    }
    status set_icon_impl(const platform::tray_image& image) override
    {
        if (failing_icon_sets > 0) {
            --failing_icon_sets;
            return make_error("icon refused");
        }
        icons_set.emplace_back(image.name);
        return ok();
    }
    status set_visible_impl(platform::visibility) override { return ok(); }
};

constexpr std::array<std::uint8_t, 4> idle_png{1, 2, 3, 4};
constexpr std::array<std::uint8_t, 4> recording_png{5, 6, 7, 8};

// The shared timer state as the shell keeps it, reduced to what the tray reads.
struct TrayControllerTest : ::testing::Test {
    manual_clock time;
    manual_scheduler tasks{time};
    recording_sink sink;
    std::shared_ptr<fake_tray> icon = std::make_shared<fake_tray>();
    // Cleared by a test to make find_tray return null.
    bool tray_exists = true;

    bool recording = false;
    std::optional<std::string> label;
    std::optional<clock::time_point> started_at;
    std::vector<recent_item> recents;

    int toggles = 0;
    int hides = 0;
    std::vector<platform::rect> remembered;
    std::vector<std::string> opened;
    std::vector<std::string> diagnostics;
    std::optional<int> quit_code;
    // What open_url returns, so a test can make opening fail.
    status open_outcome = ok();

    // Held by pointer so a test can destroy the controller while tasks are still pending.
    std::unique_ptr<tray_controller> tray;

    void SetUp() override
    {
        tray_hooks hooks;
        hooks.find_tray = [this]() -> std::shared_ptr<platform::tray_icon> { return tray_exists ? icon : nullptr; };
        // Computes elapsed seconds from started_at at call time, much as TimerShared::snapshot
        // does, so advancing the manual clock changes the tooltip.
        hooks.snapshot = [this]() -> result<timer_snapshot> {
            timer_snapshot snap{recording, label, 0, recents};
            if (recording && started_at) {
                snap.elapsed_seconds = static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(time.now() - *started_at).count());
            }
            return snap;
        };
        hooks.is_recording = [this]() -> result<bool> { return recording; };
        hooks.toggle_popover = [this] { ++toggles; };
        hooks.hide_popover = [this] { ++hides; };
        hooks.open_url = [this](const std::string& url) {
            opened.push_back(url);
            return open_outcome;
        };
        hooks.quit = [this](int code) { quit_code = code; };
        hooks.remember_icon_rect = [this](const platform::rect& where) { remembered.push_back(where); };
        hooks.diagnostic = [this](std::string_view line) { diagnostics.emplace_back(line); };
        hooks.web_app_url = "https://time.quillet.app";
        hooks.idle_image = {"idle", idle_png};
        hooks.recording_image = {"recording", recording_png};
        tray = std::make_unique<tray_controller>(std::move(hooks), sink, time, tasks);
    }

    // Follows TimerShared::set_recording, where a repeated true keeps the first start, then
    // refreshes status and menu so the controller sees the change at once.
    void set_recording(bool on, std::optional<std::string> text = std::nullopt)
    {
        if (!on) {
            started_at.reset();
        } else if (!recording) {
            started_at = time.now();
        }
        recording = on;
        label = std::move(text);
        tray->refresh_status();
        tray->refresh_menu();
    }

    // A left-button release over the icon, which the controller treats as a click.
    void left_release()
    {
        tray->on_icon_event({platform::tray_event_kind::click,
                             platform::mouse_button::left,
                             platform::button_state::up,
                             {10, 20, 24, 24},
                             {}});
    }
};

TEST_F(TrayControllerTest, TickerCountsTheTooltipWhileRecording)
{
    tray->start_ticker();
    set_recording(true, "Write report");
    // 75 s after the start the tooltip reads 1:15, minutes and seconds below an hour, and the
    // first menu item names the running label.
    tasks.advance(75s);
    ASSERT_FALSE(icon->tooltips.empty());
    EXPECT_EQ(icon->tooltips.back(), "Quillet Time \u2014 1:15");
    EXPECT_EQ(icon->menu.front().text, "Stop \u201CWrite report\u201D");

    set_recording(false);
    // Stopping writes the plain name at once, without waiting for a tick.
    EXPECT_EQ(icon->tooltips.back(), "Quillet Time");
    const auto writes = icon->tooltips.size();
    tasks.advance(10s);
    EXPECT_EQ(icon->tooltips.size(), writes) << "the ticker must leave the tooltip alone while idle";
}

TEST_F(TrayControllerTest, RepeatedRecordingKeepsTheFirstStart)
{
    tray->start_ticker();
    set_recording(true, "A");
    tasks.advance(10s);
    set_recording(true, "B");
    // 10 s plus 3590 s from the first start makes 3600 s, shown as 1:00:00; had the second start
    // restarted the count, it would read 59:50.
    tasks.advance(3590s);
    EXPECT_EQ(icon->tooltips.back(), "Quillet Time \u2014 1:00:00");
}

TEST_F(TrayControllerTest, IconIsSwappedOnlyOnAChangeAndRetriedAfterAFailure)
{
    tray->start_ticker();
    set_recording(true);
    tasks.advance(5s);
    // Five seconds of ticks add no icon writes beyond the swap to the recording image.
    EXPECT_EQ(icon->icons_set, (std::vector<std::string>{"recording"}));

    icon->failing_icon_sets = 1;
    // The swap to idle fails and is not recorded; the next refresh_status retries it, and the
    // third finds nothing to change.
    set_recording(false);
    EXPECT_EQ(icon->icons_set.size(), 1u);
    tray->refresh_status();
    EXPECT_EQ(icon->icons_set, (std::vector<std::string>{"recording", "idle"}));
    tray->refresh_status();
    EXPECT_EQ(icon->icons_set.size(), 2u);
}

TEST_F(TrayControllerTest, TheTickerIsScheduledOnlyWhileATimerRuns)
{
    tray->start_ticker();
    tray->refresh_status();
    EXPECT_EQ(tasks.pending(), 0u) << "nothing may wake the shell while no timer runs";

    set_recording(true);
    // While recording exactly one task is pending; stopping removes it, and a new start schedules
    // it again.
    EXPECT_EQ(tasks.pending(), 1u);
    tasks.advance(1s);
    EXPECT_EQ(icon->tooltips.back(), "Quillet Time \u2014 0:01");

    set_recording(false);
    EXPECT_EQ(tasks.pending(), 0u);
    const auto writes = icon->tooltips.size();
    tasks.advance(10s);
    EXPECT_EQ(icon->tooltips.size(), writes);

    set_recording(true);
    tasks.advance(2s);
    EXPECT_EQ(icon->tooltips.back(), "Quillet Time \u2014 0:02") << "the ticker resumes after a new start";
}

TEST_F(TrayControllerTest, ATimerRunningBeforeTheTickerIsEnabledIsTicked)
{
    // The state is set directly with no refresh, so start_ticker itself must notice the running
    // timer.
    recording = true;
    started_at = time.now();
    tray->start_ticker();
    tasks.advance(3s);
    ASSERT_FALSE(icon->tooltips.empty());
    EXPECT_EQ(icon->tooltips.back(), "Quillet Time \u2014 0:03");
}

TEST_F(TrayControllerTest, UnchangedTooltipAndMenuAreNotWrittenAgain)
{
    tray->start_ticker();
    set_recording(true, "A");
    // The repeated identical call and the bare refresh write neither the tooltip nor the menu
    // again.
    set_recording(true, "A");
    tray->refresh_status();
    EXPECT_EQ(icon->tooltips.size(), 1u);
    EXPECT_EQ(icon->menus_set, 1);

    // A new label changes the menu but not the tooltip, which shows only elapsed time until the
    // next tick.
    set_recording(true, "B");
    EXPECT_EQ(icon->tooltips.size(), 1u) << "same elapsed time, same tooltip";
    EXPECT_EQ(icon->menus_set, 2);
    tasks.advance(1s);
    EXPECT_EQ(icon->tooltips.size(), 2u);
}

TEST_F(TrayControllerTest, MissingTrayIsLeftAlone)
{
    // With find_tray returning null, neither refreshes nor ticks write anything to the icon.
    tray_exists = false;
    set_recording(true);
    tasks.advance(3s);
    EXPECT_TRUE(icon->tooltips.empty());
    EXPECT_TRUE(icon->menu.empty());
}

TEST_F(TrayControllerTest, MenuChoicesBecomeEvents)
{
    tray->on_menu_choice("toggle-timer");
    tray->on_menu_choice("recent:proj:7");
    // For recent:proj:7 the payload is the text after the recent: prefix; an unknown choice
    // produces no event.
    tray->on_menu_choice("something-else");
    ASSERT_EQ(sink.events().size(), 2u);
    EXPECT_EQ(sink.events()[0].first, "tray-toggle-timer");
    EXPECT_TRUE(sink.events()[0].second.is_null());
    EXPECT_EQ(sink.events()[1].first, "tray-resume-recent");
    EXPECT_EQ(sink.events()[1].second, "proj:7");
}

TEST_F(TrayControllerTest, OpenAndQuit)
{
    tray->on_menu_choice("open");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://time.quillet.app"}));
    EXPECT_TRUE(diagnostics.empty());

    // A failed open becomes a diagnostic line that names the URL and the error text.
    open_outcome = make_error("no browser");
    tray->on_menu_choice("open");
    EXPECT_EQ(diagnostics, (std::vector<std::string>{"failed to open https://time.quillet.app: no browser"}));

    tray->on_menu_choice("quit");
    // quit passes exit code 0.
    EXPECT_EQ(quit_code, 0);
}

TEST_F(TrayControllerTest, TwoClicks300msApartAreADoubleClick)
{
    // Two releases 300 ms apart, inside the 400 ms window, give no toggle, one hide and a
    // resume-latest event.
    left_release();
    tasks.advance(300ms);
    left_release();
    tasks.advance(2s);
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(hides, 1);
    ASSERT_EQ(sink.events().size(), 1u);
    EXPECT_EQ(sink.events()[0].first, "tray-resume-latest");
}

TEST_F(TrayControllerTest, ASecondReleaseAtExactlyFourHundredMillisecondsIsADoubleClick)
{
    // Scheduled before the first release, so it falls due at the same instant as that
    // release's single-click task and runs first.
    auto second = tasks.schedule(400ms, repeat::once, [this] { left_release(); });
    left_release();
    // A release at exactly 400 ms still counts as the second half of a double click, provided it
    // runs before the single-click task.
    tasks.advance(2s);
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(sink.events().size(), 1u);
}

TEST_F(TrayControllerTest, AReleaseAfterTheSingleClickRanStartsAFreshClick)
{
    left_release();
    tasks.advance(400ms);
    ASSERT_EQ(toggles, 1);
    // Same instant, but the first release has been answered: it must not also become half
    // of a double click that hides the popover it just showed.
    left_release();
    // With no click pending, this release starts a new one, which a second toggle answers 400 ms
    // later.
    EXPECT_TRUE(sink.events().empty());
    EXPECT_EQ(hides, 0);
    tasks.advance(400ms);
    EXPECT_EQ(toggles, 2);
}

TEST_F(TrayControllerTest, TwoClicks500msApartToggleTwice)
{
    left_release();
    // 399 ms is still inside the window; the extra 101 ms makes 500 ms, past the 400 ms
    // single-click delay.
    tasks.advance(399ms);
    EXPECT_EQ(toggles, 0) << "a single click waits 400 ms";
    tasks.advance(101ms);
    EXPECT_EQ(toggles, 1);
    // This release comes after the single click has run, so it starts its own click and toggles
    // again.
    left_release();
    tasks.advance(1s);
    EXPECT_EQ(toggles, 2);
    EXPECT_TRUE(sink.events().empty());
}

TEST_F(TrayControllerTest, ThirdClickAfterADoubleStartsAFreshSingle)
{
    // Releases at 0, 100 and 200 ms: the first two form the double click, and the third opens a
    // new window that ends in one toggle.
    left_release();
    tasks.advance(100ms);
    left_release();
    tasks.advance(100ms);
    left_release();
    tasks.advance(1s);
    EXPECT_EQ(sink.events().size(), 1u);
    EXPECT_EQ(toggles, 1);
}

TEST_F(TrayControllerTest, OnlyLeftReleasesCount)
{
    // Every event but the facility's own double click reaches the positioner.
    const std::vector<platform::tray_event> ignored = {
        {platform::tray_event_kind::click, platform::mouse_button::right, platform::button_state::up, {1, 1, 1, 1}, {}},
        {platform::tray_event_kind::click,
         platform::mouse_button::left,
         platform::button_state::down,
         {2, 2, 2, 2},
         {}},
        {platform::tray_event_kind::enter, platform::mouse_button::left, platform::button_state::up, {3, 3, 3, 3}, {}},
        {platform::tray_event_kind::move, platform::mouse_button::left, platform::button_state::up, {4, 4, 4, 4}, {}},
        {platform::tray_event_kind::leave, platform::mouse_button::left, platform::button_state::up, {5, 5, 5, 5}, {}},
        {platform::tray_event_kind::double_click,
         platform::mouse_button::left,
         platform::button_state::up,
         {6, 6, 6, 6},
         {}},
    };
    for (const auto& event : ignored) {
        tray->on_icon_event(event);
    }
    tasks.advance(1s);
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(sink.events().empty());
    // Each ignored event except the facility's own double_click still passes its rect to
    // remember_icon_rect.
    EXPECT_EQ(remembered,
              (std::vector<platform::rect>{{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}}));
}

TEST_F(TrayControllerTest, PendingClickStandsDownWhenTheControllerGoes)
{
    left_release();
    // Destroying the controller with a click pending must keep the scheduled task from toggling
    // when it falls due.
    tray.reset();
    tasks.advance(1s);
    EXPECT_EQ(toggles, 0);
}

} // namespace
} // namespace quillet::tray
