/*
 * Tests the command table through command_fixture. It covers timer state and its serialised field
 * order, recents truncation, recording and elapsed time on the manual clock, tray refreshes,
 * poisoned state, idle threshold clamping and readiness. It also covers keychain access with store
 * errors passed through, visibility modes, argument checking, the exact set of shell commands, and
 * services that are unavailable until wired in. The remaining tests cover the updater, opener,
 * window, version, autostart, deep link and restart commands. Most tests build a fresh fixture, so
 * each starts from default state.
 */
#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "testing/command_fixture.hpp"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using testing::command_fixture;

// Builds count items with ids fav-1 to fav-count and matching labels. A count of 0 gives an empty
// array.
json recents(int count)
{
    json items = json::array();
    for (int i = 1; i <= count; ++i) {
        items.push_back({{"id", "fav-" + std::to_string(i)}, {"label", "Favourite " + std::to_string(i)}});
    }
    return items;
}

// An error is recorded as a test failure showing the error text, and null is returned so the test
// can carry on.
json value_of(const result<json>& outcome)
{
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error_text());
    return outcome ? *outcome : json();
}

// The mirror of value_of: success is recorded as a failure showing the value, and an empty text is
// returned.
std::string error_of(const result<json>& outcome)
{
    EXPECT_FALSE(outcome.has_value()) << (outcome ? outcome->dump() : "");
    return outcome ? std::string() : outcome.error_text();
}

TEST(TimerCommands, StateStartsEmptyAndSerialisesInContractOrder)
{
    command_fixture f;
    // Comparing dumped text checks the key order as well as the values.
    EXPECT_EQ(value_of(f.call("timer_get_state")).dump(),
              R"({"recording":false,"label":null,"elapsed_seconds":0,"recents":[]})");
}

TEST(TimerCommands, RecentsKeepTheFirstFiveInOrder)
{
    command_fixture f;
    // Seven items are sent and the first five are kept, fav-1 to fav-5 in order.
    EXPECT_EQ(value_of(f.call("timer_set_recents", {{"items", recents(7)}})), json(nullptr));
    const auto state = value_of(f.call("timer_get_state"));
    ASSERT_EQ(state["recents"].size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(state["recents"][i]["id"], "fav-" + std::to_string(i + 1));
        EXPECT_EQ(state["recents"][i]["label"], "Favourite " + std::to_string(i + 1));
    }
    // Sending fewer replaces the list rather than merging into it.
    ASSERT_TRUE(f.call("timer_set_recents", {{"items", recents(2)}}));
    EXPECT_EQ(value_of(f.call("timer_get_state"))["recents"].size(), 2u);
}

TEST(TimerCommands, RepeatedRecordingKeepsCountingFromTheFirstCall)
{
    command_fixture f;
    ASSERT_TRUE(f.call("timer_set_recording", {{"recording", true}, {"label", "Write report"}}));
    f.time.advance(10s);
    // A second start while recording changes the label but keeps the first start time, so the
    // elapsed time is 10 s plus 65 s, which is 75.
    ASSERT_TRUE(f.call("timer_set_recording", {{"recording", true}, {"label", "Write report v2"}}));
    f.time.advance(65s);
    const auto state = value_of(f.call("timer_get_state"));
    EXPECT_EQ(state["recording"], true);
    EXPECT_EQ(state["label"], "Write report v2");
    EXPECT_EQ(state["elapsed_seconds"], 75);
}

TEST(TimerCommands, StoppingClearsStartAndOmittedLabel)
{
    command_fixture f;
    ASSERT_TRUE(f.call("timer_set_recording", {{"recording", true}, {"label", "Write report"}}));
    f.time.advance(30s);
    // An omitted label clears it, and stopping drops the start, so the later 30 s is not counted.
    ASSERT_TRUE(f.call("timer_set_recording", {{"recording", false}}));
    f.time.advance(30s);
    auto state = value_of(f.call("timer_get_state"));
    EXPECT_EQ(state["recording"], false);
    EXPECT_EQ(state["label"], nullptr);
    EXPECT_EQ(state["elapsed_seconds"], 0);

    // Starting again counts from the new start, not the old one.
    ASSERT_TRUE(f.call("timer_set_recording", {{"recording", true}, {"label", nullptr}}));
    f.time.advance(4s);
    state = value_of(f.call("timer_get_state"));
    EXPECT_EQ(state["elapsed_seconds"], 4);
    EXPECT_EQ(state["label"], nullptr);
}

// Counts refreshes so tests can see which tray parts a command updates.
class recording_presenter final : public tray_presenter {
public:
    void refresh_status() override { ++status_refreshes; }
    void refresh_menu() override { ++menu_refreshes; }
    int status_refreshes = 0;
    int menu_refreshes = 0;
};

TEST(TimerCommands, ChangesRefreshTheTray)
{
    command_fixture f;
    auto presenter = std::make_shared<recording_presenter>();
    f.services.tray = presenter;
    // The table is rebuilt so the new presenter is the one the commands use.
    f.rebuild();
    ASSERT_TRUE(f.call("timer_set_recording", {{"recording", true}}));
    // A recording change refreshes both the status and the menu.
    EXPECT_EQ(presenter->status_refreshes, 1);
    EXPECT_EQ(presenter->menu_refreshes, 1);
    ASSERT_TRUE(f.call("timer_set_recents", {{"items", recents(1)}}));
    // Setting recents refreshes only the menu, so the status count stays at 1.
    EXPECT_EQ(presenter->status_refreshes, 1);
    EXPECT_EQ(presenter->menu_refreshes, 2);
}

TEST(TimerCommands, PoisonedStateRejectsEveryTimerCommand)
{
    command_fixture f;
    // The task throws while it holds the timer lock. After that, every timer command reports the
    // poisoned lock instead of running.
    EXPECT_THROW((void)f.state.timer.run_locked_for_test([] { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, json>>{{"timer_get_state", json::object()},
                                                   {"timer_set_recents", {{"items", recents(1)}}},
                                                   {"timer_set_recording", {{"recording", true}}}}) {
        EXPECT_EQ(error_of(f.call(name, args)), "poisoned lock: another task failed inside") << name;
    }
}

TEST(IdleCommand, ThresholdIsClampedMinutesTimesSixty)
{
    struct row {
        std::uint64_t minutes;
        std::uint64_t seconds;
    };
    // Examples: 5 minutes gives 300 s, 0 gives 0, and anything from 60 upward gives 3600, even the
    // largest uint64.
    for (auto [minutes, seconds] : {row{5, 300}, row{0, 0}, row{60, 3600}, row{61, 3600}, row{90, 3600},
                                    row{std::numeric_limits<std::uint64_t>::max(), 3600}}) {
        // Each row gets a fresh fixture, so a threshold never carries over between rows.
        command_fixture f;
        EXPECT_EQ(value_of(f.call("idle_set_threshold", {{"minutes", minutes}})), json(nullptr));
        EXPECT_EQ(f.state.idle.threshold_secs(), seconds) << minutes;
    }
}

TEST(IdleCommand, DefaultThresholdIsFiveMinutes)
{
    command_fixture f;
    EXPECT_EQ(f.state.idle.threshold_secs(), 300u);
}

TEST(ReadinessCommand, MarksReadyAndIsIdempotent)
{
    command_fixture f;
    EXPECT_FALSE(f.state.health.is_ready());
    EXPECT_EQ(value_of(f.call("frontend_ready")), json(nullptr));
    // A second call also succeeds and leaves the state ready.
    EXPECT_EQ(value_of(f.call("frontend_ready")), json(nullptr));
    EXPECT_TRUE(f.state.health.is_ready());
}

TEST(KeychainCommands, RoundTripAndMissingEntries)
{
    command_fixture f;
    // A missing entry reads as null, and deleting an absent key succeeds.
    EXPECT_EQ(value_of(f.call("keychain_get", {{"key", "access_token"}})), json(nullptr));
    EXPECT_EQ(value_of(f.call("keychain_delete", {{"key", "never_set"}})), json(nullptr));
    ASSERT_TRUE(f.call("keychain_set", {{"key", "access_token"}, {"value", "abc"}}));
    EXPECT_EQ(value_of(f.call("keychain_get", {{"key", "access_token"}})), "abc");
    // Keys are case-sensitive and the value comes back unchanged, whatever its characters.
    EXPECT_EQ(value_of(f.call("keychain_get", {{"key", "Access_Token"}})), json(nullptr));
    ASSERT_TRUE(f.call("keychain_set", {{"key", "access_token"}, {"value", "žluťoučký kůň — ✓"}}));
    EXPECT_EQ(value_of(f.call("keychain_get", {{"key", "access_token"}})), "žluťoučký kůň — ✓");
    ASSERT_TRUE(f.call("keychain_delete", {{"key", "access_token"}}));
    EXPECT_EQ(value_of(f.call("keychain_get", {{"key", "access_token"}})), json(nullptr));
}

TEST(KeychainCommands, StoreErrorsPassThroughUnchanged)
{
    command_fixture f;
    // From here on, every credential operation fails with this message, which the commands return
    // unchanged.
    f.platform.credentials().fail_with("Platform secure storage failure: locked");
    for (const auto& [name, args] :
         std::vector<std::pair<std::string, json>>{{"keychain_get", {{"key", "k"}}},
                                                   {"keychain_set", {{"key", "k"}, {"value", "v"}}},
                                                   {"keychain_delete", {{"key", "k"}}}}) {
        EXPECT_EQ(error_of(f.call(name, args)), "Platform secure storage failure: locked") << name;
    }
}

// The tray and popover are added only on request, so tests can run commands with either of them
// absent.
struct visibility_fixture : command_fixture {
    std::shared_ptr<platform::sim::sim_tray_icon> tray;
    std::shared_ptr<platform::sim::sim_window> popover;

    void add_tray()
    {
        // A one-byte image is enough for the simulated tray to accept the icon.
        static const std::uint8_t png[] = {1};
        ASSERT_TRUE(platform.trays().create({"main", {"idle", png}, {}, {}, {}}));
        tray = platform.trays().icon_for_test("main");
    }
    void add_popover()
    {
        ASSERT_TRUE(platform.windows().create({"popover", "app.html", "t", {380, 560}}, {}));
        popover = platform.windows().window_for_test("popover");
    }
};

TEST(VisibilityCommand, ModesSetTrayAndTaskbar)
{
    struct row {
        const char* mode;
        platform::visibility tray;
        platform::taskbar_button taskbar;
    };
    for (auto [mode, tray_state, taskbar] :
         {row{"taskbar", platform::visibility::hidden, platform::taskbar_button::shown},
          row{"system_tray", platform::visibility::shown, platform::taskbar_button::hidden},
          row{"both", platform::visibility::shown, platform::taskbar_button::shown}}) {
        visibility_fixture f;
        f.add_tray();
        f.add_popover();
        // Start from the opposite state so each mode has something to change.
        ASSERT_TRUE(f.tray->set_visible(tray_state == platform::visibility::shown ? platform::visibility::hidden
                                                                                  : platform::visibility::shown));
        EXPECT_EQ(value_of(f.call("set_visibility_mode", {{"mode", mode}})), json(nullptr)) << mode;
        // The mode sets the tray icon's visibility and the popover's taskbar button together.
        EXPECT_EQ(f.tray->shown(), tray_state) << mode;
        EXPECT_EQ(f.popover->taskbar(), taskbar) << mode;
    }
}

TEST(VisibilityCommand, RejectionsChangeNothing)
{
    visibility_fixture f;
    // Without a tray icon, the command fails before it reads the mode.
    EXPECT_EQ(error_of(f.call("set_visibility_mode", {{"mode", "both"}})), "tray icon is not initialized");
    f.add_tray();
    ASSERT_TRUE(f.tray->set_visible(platform::visibility::hidden));
    // Modes match exactly and case-sensitively.
    for (const char* bad : {"tray", "", "Both", "system-tray"}) {
        EXPECT_EQ(error_of(f.call("set_visibility_mode", {{"mode", bad}})),
                  "visibility mode must be taskbar, system_tray, or both");
    }
    // None of the rejected calls touched the tray.
    EXPECT_EQ(f.tray->shown(), platform::visibility::hidden);
    // Without a popover the tray still changes and the call resolves.
    EXPECT_EQ(value_of(f.call("set_visibility_mode", {{"mode", "system_tray"}})), json(nullptr));
    EXPECT_EQ(f.tray->shown(), platform::visibility::shown);
    f.tray->fail_visibility("tray is gone");
    // A failure from the tray is returned unchanged.
    EXPECT_EQ(error_of(f.call("set_visibility_mode", {{"mode", "taskbar"}})), "tray is gone");
}

TEST(ArgumentChecks, RejectedBeforeTheCommandRuns)
{
    struct row {
        const char* command;
        json args;
        const char* expected;
    };
    // Each row is checked before its command body runs: missing arguments, wrong types, non-object
    // arguments, and names that are not registered. Some commands that exist in other forms are
    // unknown here.
    const std::vector<row> rows{
        {"keychain_get", json::object(), "command keychain_get missing required argument key"},
        {"keychain_get", {{"key", 5}}, "command keychain_get: argument key must be a string"},
        {"keychain_set", {{"key", "k"}}, "command keychain_set missing required argument value"},
        {"keychain_set", {{"key", "k"}, {"value", nullptr}}, "command keychain_set: argument value must be a string"},
        {"timer_set_recording", json::object(), "command timer_set_recording missing required argument recording"},
        {"timer_set_recording",
         {{"recording", "true"}},
         "command timer_set_recording: argument recording must be a boolean"},
        {"timer_set_recording",
         {{"recording", true}, {"label", 3}},
         "command timer_set_recording: argument label must be a string or null"},
        {"timer_set_recents",
         {{"items", {{{"id", "a"}}}}},
         "command timer_set_recents: argument items must be an array of objects with string fields id and label"},
        {"timer_set_recents",
         {{"items", {{{"id", 1}, {"label", "x"}}}}},
         "command timer_set_recents: argument items must be an array of objects with string fields id and label"},
        {"timer_set_recents",
         {{"items", "nope"}},
         "command timer_set_recents: argument items must be an array of objects with string fields id and label"},
        {"idle_set_threshold",
         {{"minutes", -1}},
         "command idle_set_threshold: argument minutes must be an unsigned integer"},
        {"idle_set_threshold",
         {{"minutes", 2.5}},
         "command idle_set_threshold: argument minutes must be an unsigned integer"},
        {"idle_set_threshold",
         {{"minutes", "5"}},
         "command idle_set_threshold: argument minutes must be an unsigned integer"},
        {"set_visibility_mode", {{"mode", nullptr}}, "command set_visibility_mode: argument mode must be a string"},
        {"set_global_shortcut", json::object(), "command set_global_shortcut missing required argument shortcut"},
        {"opener:open_url", json::object(), "command opener:open_url missing required argument url"},
        {"timer_get_state", json::array(), "command timer_get_state: arguments must be an object"},
        {"take_pending_native_events", json::object(), "unknown command take_pending_native_events"},
        {"updater:install", json::object(), "unknown command updater:install"},
    };
    for (const auto& r : rows) {
        command_fixture f;
        EXPECT_EQ(error_of(f.call(r.command, r.args)), r.expected) << r.command << " " << r.args.dump();
        // Recording is still false, which shows the rejected call changed no state.
        EXPECT_EQ(value_of(f.call("timer_get_state"))["recording"], false);
    }
}

TEST(CommandSet, TwelveShellCommandsExactly)
{
    command_fixture f;
    std::vector<std::string> shell_commands;
    for (const auto& name : f.table.names()) {
        // Names containing ':' are facility commands and are left out of this count.
        if (name.find(':') == std::string::npos) {
            shell_commands.push_back(name);
        }
    }
    // The list is compared in the order names() yields it, which here is alphabetical.
    EXPECT_EQ(shell_commands, (std::vector<std::string>{
                                  "frontend_ready", "idle_set_threshold", "keychain_delete", "keychain_get",
                                  "keychain_set", "native_device_info", "set_global_shortcut", "set_visibility_mode",
                                  "start_loopback", "timer_get_state", "timer_set_recents", "timer_set_recording"}));
}

class fixed_listener final : public sign_in_listener {
public:
    explicit fixed_listener(result<std::uint16_t> outcome) : m_outcome(std::move(outcome)) {}
    // Returns the preset outcome, either a port or an error, every time.
    result<std::uint16_t> start() override { return m_outcome; }

private:
    result<std::uint16_t> m_outcome;
};

class recording_shortcut final : public shortcut_service {
public:
    status set_shortcut(std::string_view text) override
    {
        last = std::string(text);
        // Records the text and fails only for "Ctrl+", so tests can check both a pass and a
        // pass-through failure.
        return text == "Ctrl+" ? status(make_error("missing key")) : ok();
    }
    std::string last;
};

TEST(ServiceCommands, DispatchThroughTheWiredServices)
{
    command_fixture f;
    // Services that are not wired in fail with "<name> is not available in this build".
    EXPECT_EQ(error_of(f.call("start_loopback")), "start_loopback is not available in this build");
    EXPECT_EQ(error_of(f.call("set_global_shortcut", {{"shortcut", "Ctrl+Shift+T"}})),
              "set_global_shortcut is not available in this build");
    EXPECT_EQ(error_of(f.call("updater:check")), "updater:check is not available in this build");

    auto shortcut = std::make_shared<recording_shortcut>();
    f.services.sign_in = std::make_shared<fixed_listener>(std::uint16_t{49152});
    f.services.shortcut = shortcut;
    f.rebuild();
    // The port comes back as a JSON number.
    EXPECT_EQ(value_of(f.call("start_loopback")), 49152);
    EXPECT_EQ(value_of(f.call("set_global_shortcut", {{"shortcut", "Alt+Shift+T"}})), json(nullptr));
    EXPECT_EQ(shortcut->last, "Alt+Shift+T");
    EXPECT_EQ(error_of(f.call("set_global_shortcut", {{"shortcut", "Ctrl+"}})), "missing key");

    f.services.sign_in = std::make_shared<fixed_listener>(make_error("Address already in use (os error 98)"));
    f.rebuild();
    // The listener's error text reaches the caller unchanged.
    EXPECT_EQ(error_of(f.call("start_loopback")), "Address already in use (os error 98)");
}

class fake_updater final : public updater_service {
public:
    result<std::optional<update_info>> check(const std::optional<std::string>& target) override
    {
        last_target = target;
        // The empty optional field does not appear in the reply, so the JSON has only version and
        // body.
        return std::optional<update_info>(update_info{"0.2.0", std::nullopt, "Fixes"});
    }
    status download_and_install(const std::function<void(const json&)>& report) override
    {
        report({{"event", "started"}, {"contentLength", 10}});
        report({{"event", "progress"}, {"chunkLength", 10}});
        report({{"event", "finished"}});
        return ok();
    }
    std::optional<std::string> last_target;
};

TEST(FacilityOperations, UpdaterShapesAndProgressEvents)
{
    command_fixture f;
    auto updater = std::make_shared<fake_updater>();
    f.services.updater = updater;
    f.rebuild();
    EXPECT_EQ(value_of(f.call("updater:check", {{"target", "linux-x86_64"}})).dump(),
              R"({"version":"0.2.0","body":"Fixes"})");
    EXPECT_EQ(updater->last_target, "linux-x86_64");
    EXPECT_EQ(value_of(f.call("updater:download_and_install")), json(nullptr));
    // Each report call becomes one updater:progress event, in order, carrying the same payload.
    const auto events = f.events.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "updater:progress");
    EXPECT_EQ(events[0].second.dump(), R"({"event":"started","contentLength":10})");
    EXPECT_EQ(events[2].second.dump(), R"({"event":"finished"})");
}

TEST(FacilityOperations, OpenerOnlyOpensWebMailAndPhoneLinks)
{
    command_fixture f;
    for (const char* url : {"https://time.quillet.app/day", "http://example.com", "mailto:a@example.com", "tel:+441234",
                            "HTTPS://EXAMPLE.COM"}) {
        // Scheme matching ignores case, as the uppercase HTTPS URL shows.
        EXPECT_EQ(value_of(f.call("opener:open_url", {{"url", url}})), json(nullptr)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "quillettime://x", "/relative", "",
                            "https:no-host", "smb://host/share", "https://a.example/\nx"}) {
        EXPECT_EQ(error_of(f.call("opener:open_url", {{"url", url}})),
                  "only http, https, mailto and tel URLs can be opened")
            << url;
    }
    // Only the five accepted URLs reached the platform, so a rejected URL is never opened.
    EXPECT_EQ(f.platform.urls().opened().size(), 5u);
}

TEST(FacilityOperations, WindowOperationsActOnTheCallingWindow)
{
    command_fixture f;
    ASSERT_TRUE(f.platform.windows().create(
        {"popover", "app.html", "t", {380, 560}, std::nullopt, platform::visibility::shown}, {}));
    ASSERT_TRUE(f.platform.windows().create(
        {"main", "app.html", "t", {1280, 800}, std::nullopt, platform::visibility::shown}, {}));
    // Window commands act on the window named in the call context. The main window stays visible
    // and undragged.
    EXPECT_EQ(value_of(f.call("window:hide", json::object(), "popover")), json(nullptr));
    EXPECT_EQ(value_of(f.call("window:set_title", {{"title", "Timer running"}}, "popover")), json(nullptr));
    EXPECT_EQ(value_of(f.call("window:start_dragging", json::object(), "popover")), json(nullptr));
    auto popover = f.platform.windows().window_for_test("popover");
    auto main = f.platform.windows().window_for_test("main");
    EXPECT_FALSE(*popover->is_visible());
    EXPECT_TRUE(*main->is_visible());
    EXPECT_EQ(popover->title(), "Timer running");
    EXPECT_EQ(popover->drag_count(), 1);
    EXPECT_EQ(main->drag_count(), 0);
    // An unknown calling window yields an error naming it.
    EXPECT_EQ(error_of(f.call("window:hide", json::object(), "gone")), "window gone not found");
}

TEST(FacilityOperations, VersionAutostartAndDeepLinks)
{
    command_fixture f;
    EXPECT_EQ(value_of(f.call("app:version")), "0.1.95");
    EXPECT_EQ(value_of(f.call("autostart:is_enabled")), false);
    ASSERT_TRUE(f.call("autostart:enable"));
    EXPECT_EQ(value_of(f.call("autostart:is_enabled")), true);
    ASSERT_TRUE(f.call("autostart:disable"));
    EXPECT_EQ(value_of(f.call("autostart:is_enabled")), false);
    // With no deep links, the command returns null rather than an empty array.
    EXPECT_EQ(value_of(f.call("deep_link:get_current")), json(nullptr));
    f.deep_links = {"quillettime://auth?code=1"};
    // No rebuild is needed, because the fixture reads deep_links at each call.
    EXPECT_EQ(value_of(f.call("deep_link:get_current")), json::array({"quillettime://auth?code=1"}));
    EXPECT_EQ(error_of(f.call("process:restart")), "simulated process cannot restart");
    // The restart attempt is counted even though the simulated process reports it cannot restart.
    EXPECT_EQ(f.platform.processes().restarts(), 1);
}

} // namespace
} // namespace quillet
