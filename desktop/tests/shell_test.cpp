/*
 * Drives the application shell against the simulated platform and a manual clock. The tests check
 * startup order and the hidden windows it creates, closing behaviour, where the popover is placed
 * relative to the tray icon and work area, second launches handing arguments over, and the page
 * bridge. A fixture attaches optional shell parts, then claims the instance, creates the main
 * window and runs setup in that order before a test acts. Queued bridge replies and loop events
 * only reach the simulated windows once the bridge is drained and the loop run, so tests settle
 * before checking scripts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/manual_clock.hpp"
#include "lib/shell.hpp"
#include "platform/sim/sim_platform.hpp"
#include "window_close_cases.hpp"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using platform::frame_kind;
using platform::sim::sim_facilities;

// The shell is built over the simulated platform and clock declared above it, so these members
// must stay in this order to be constructed before the shell.
struct shell_fixture {
    manual_clock time;
    sim_facilities platform;
    shell app{platform, time, {"quillet-time"}};
    std::vector<std::string> steps;

    // Parts are attached in the constructor, before any startup call, so setup sees them.
    shell_fixture(shell_parts parts = {}) { app.attach(std::move(parts)); }
    // For parts that need the simulated backend.
    explicit shell_fixture(const std::function<shell_parts(sim_facilities&)>& make_parts)
    {
        app.attach(make_parts(platform));
    }

    // The popover only exists after setup, so it is looked up last and is empty if setup failed.
    std::shared_ptr<platform::sim::sim_window> start()
    {
        EXPECT_EQ(*app.claim_instance("/home/user"), platform::instance_role::primary);
        EXPECT_TRUE(app.create_main_window());
        EXPECT_TRUE(app.setup());
        return platform.windows().window_for_test("popover");
    }

    // Lets queued replies and events reach the windows.
    void settle()
    {
        // Drains the bridge first so the replies it posts are on the loop when the loop runs.
        app.bridge().drain();
        platform.loop().run_pending();
    }
};

TEST(Startup, SetupRunsTheStepsInOrderAndCreatesHiddenWindows)
{
    std::vector<std::string> steps;
    auto step = [&steps](std::string name) { return [&steps, name] { steps.push_back(name); }; };
    shell_parts parts;
    parts.install_updater = [&] {
        steps.push_back("updater");
        return ok();
    };
    parts.start_watchdog = step("watchdog");
    parts.build_tray = [&] {
        steps.push_back("tray");
        return ok();
    };
    parts.start_tray_ticker = step("ticker");
    parts.start_idle_monitor = step("idle");
    parts.register_default_shortcut = step("shortcut");
    shell_fixture f(std::move(parts));
    auto popover = f.start();
    // Setup must call the parts in exactly this order: updater, watchdog, tray, tray ticker, idle
    // monitor, then shortcut.
    EXPECT_EQ(steps, (std::vector<std::string>{"updater", "watchdog", "tray", "ticker", "idle", "shortcut"}));

    ASSERT_TRUE(popover);
    const auto& options = popover->options();
    EXPECT_EQ(options.content_path, "app.html");
    EXPECT_EQ(options.inner_size, (platform::extent{380, 560}));
    EXPECT_EQ(options.frame, platform::decorations::none);
    EXPECT_EQ(options.level, platform::stacking::always_on_top);
    EXPECT_EQ(options.taskbar, platform::taskbar_button::shown);
    EXPECT_FALSE(*popover->is_visible());

    auto main = f.platform.windows().window_for_test("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->options().inner_size, (platform::extent{1280, 800}));
    EXPECT_EQ(main->options().min_inner_size, (platform::extent{900, 600}));
    EXPECT_EQ(main->options().title, "Quillet Time");
    EXPECT_FALSE(*main->is_visible());
}

TEST(Startup, TrayOrUpdaterFailureAbortsSetup)
{
    for (int failing = 0; failing < 2; ++failing) {
        shell_parts parts;
        bool idle_started = false;
        // The first pass fails the updater and the second fails the tray; either way setup stops
        // with that error before the idle monitor starts.
        parts.install_updater = [failing] { return failing == 0 ? status(make_error("updater broke")) : ok(); };
        parts.build_tray = [failing] { return failing == 1 ? status(make_error("tray broke")) : ok(); };
        parts.start_idle_monitor = [&idle_started] { idle_started = true; };
        shell_fixture f(std::move(parts));
        ASSERT_TRUE(f.app.create_main_window());
        auto outcome = f.app.setup();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error_text(), failing == 0 ? "updater broke" : "tray broke");
        EXPECT_FALSE(idle_started);
        // A failed setup never creates the popover.
        EXPECT_FALSE(f.platform.windows().find("popover"));
    }
}

TEST(Windows, ClosingMainHidesItAndKeepsRunning)
{
    shell_fixture f;
    f.start();
    auto main = f.platform.windows().window_for_test("main");
    ASSERT_TRUE(main->show());
    // Closing is refused, so the window only hides, stays registered and the loop never gets a
    // quit code.
    EXPECT_EQ(main->request_close(), platform::close_decision::refuse);
    EXPECT_FALSE(*main->is_visible());
    EXPECT_TRUE(f.platform.windows().find("main"));
    EXPECT_FALSE(f.platform.loop().quit_code());
}

TEST(Windows, ClosingEitherWindowOnlyHidesIt)
{
    platform::sim::sim_facilities backend;
    test_cases::expect_closing_only_hides(
        backend,
        {[](platform::window& window) { (void)dynamic_cast<platform::sim::sim_window&>(window).request_close(); },
         [&backend] { backend.loop().run_pending(); }});
}

TEST(RevealPopover, FirstRevealCentresOnTheTrayOnce)
{
    struct row {
        platform::rect tray;
        platform::position expected;
    };
    // The first reveal centres on the icon and sits above it when there is room. For the first
    // row, x is 1800 + 24/2 - 380/2 = 1622 and y is 1040 - 560 = 480. With the icon at y 0, above
    // would be negative, so the window goes below at 0 + 24. A width of 25 gives 25/2 = 12.
    for (auto [tray, expected] : {
             // Room above the icon (bottom panel): above it, centred.
             row{{1800, 1040, 24, 40}, {1800 + 12 - 190, 1040 - 560}},
             // No room above (top panel): below it.
             row{{1700, 0, 24, 24}, {1700 + 12 - 190, 24}},
             // Odd sizes use integer division.
             row{{101, 700, 25, 31}, {101 + 12 - 190, 140}},
         }) {
        shell_fixture f;
        auto popover = f.start();
        f.app.remember_tray_rect(tray);
        f.app.reveal_popover();
        EXPECT_EQ(popover->placed_at(), expected);
        EXPECT_TRUE(*popover->is_visible());
        EXPECT_EQ(popover->focus_count(), 1);
        // Later reveals never move it again.
        f.app.remember_tray_rect({0, 900, 10, 10});
        ASSERT_TRUE(popover->hide());
        f.app.reveal_popover();
        EXPECT_EQ(popover->placed_at(), expected);
    }
}

TEST(PopoverPosition, CentredOnTheIconThenKeptInsideTheWorkArea)
{
    struct row {
        const char* where;
        platform::rect tray;
        std::optional<platform::rect> work_area;
        platform::position expected;
    };
    const platform::extent popover{380, 560};
    // The window is centred on the icon first and then pushed inside the work area. For the bottom
    // right corner, x starts at 1890 + 12 - 190 = 1712 and is pulled back to 1920 - 380 = 1540,
    // while y starts at 1048 - 560 = 488 and is pulled up to 1040 - 560 = 480. A work area smaller
    // than the window pins it to the area's top left corner.
    for (const auto& [where, tray, work_area, expected] : std::initializer_list<row>{
             {"no work area known: centred only", {1800, 1040, 24, 40}, std::nullopt, {1622, 480}},
             {"middle of the screen: centred above", {948, 1000, 24, 24}, platform::rect{0, 0, 1920, 1080}, {770, 440}},
             {"bottom tray, right corner", {1890, 1048, 24, 24}, platform::rect{0, 0, 1920, 1040}, {1540, 480}},
             {"bottom tray, left corner", {4, 1048, 24, 24}, platform::rect{0, 0, 1920, 1040}, {0, 480}},
             {"top tray, right corner", {1890, 4, 24, 24}, platform::rect{0, 32, 1920, 1048}, {1540, 32}},
             {"top tray, left corner", {4, 4, 24, 24}, platform::rect{0, 32, 1920, 1048}, {0, 32}},
             {"top tray, middle: below the panel", {948, 4, 24, 24}, platform::rect{0, 32, 1920, 1048}, {770, 32}},
             {"right-edge panel", {1884, 500, 24, 24}, platform::rect{0, 0, 1872, 1080}, {1492, 520}},
             {"left-edge panel", {12, 500, 24, 24}, platform::rect{48, 0, 1872, 1080}, {48, 520}},
             {"second monitor to the right, bottom right",
              {3810, 1048, 24, 24},
              platform::rect{1920, 0, 1920, 1040},
              {3460, 480}},
             // Above the icon would be on the monitor above: below it, on its own.
             {"top tray of a monitor below another",
              {1700, 1084, 24, 24},
              platform::rect{0, 1112, 1920, 1048},
              {1522, 1112}},
             {"work area smaller than the window", {150, 380, 20, 20}, platform::rect{0, 0, 300, 400}, {0, 0}},
         }) {
        // The label names the failing row.
        EXPECT_EQ(popover_position(tray, popover, work_area), expected) << where;
    }
}

TEST(RevealPopover, FirstRevealStaysOnTheMonitorOfTheIcon)
{
    shell_fixture f;
    auto popover = f.start();
    // Two monitors side by side, each with a 40-pixel taskbar at the bottom.
    f.platform.windows().set_monitors(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}}});
    f.app.remember_tray_rect({3810, 1048, 24, 24});
    f.app.reveal_popover();
    // The work area comes from the monitor holding the icon: x 3632 is pulled to 3840 - 380 and y
    // 488 to 1040 - 560.
    EXPECT_EQ(popover->placed_at(), (platform::position{3840 - 380, 1040 - 560}));
}

TEST(RevealPopover, WithoutATrayPositionTheWindowStaysPutForever)
{
    shell_fixture f;
    auto popover = f.start();
    // With no tray rect known, the first reveal shows the window without moving it, and it still
    // counts as the only placing reveal.
    f.app.reveal_popover();
    EXPECT_EQ(popover->placed_at(), std::nullopt);
    EXPECT_TRUE(*popover->is_visible());
    f.app.remember_tray_rect({1800, 1040, 24, 40});
    f.app.toggle_popover();
    f.app.toggle_popover();
    EXPECT_EQ(popover->placed_at(), std::nullopt);
}

TEST(RevealPopover, AFailedFirstMoveIsNotRetried)
{
    shell_fixture f;
    auto popover = f.start();
    f.app.remember_tray_rect({1800, 1040, 24, 40});
    // A move that fails on the first reveal still leaves the window shown, and later reveals do
    // not try to place it again.
    popover->fail_next_move("window system said no");
    f.app.reveal_popover();
    EXPECT_TRUE(*popover->is_visible());
    f.app.reveal_popover();
    EXPECT_EQ(popover->placed_at(), std::nullopt);
}

TEST(TogglePopover, HidesWhenVisibleRevealsOtherwise)
{
    shell_fixture f;
    auto popover = f.start();
    f.app.toggle_popover();
    EXPECT_TRUE(*popover->is_visible());
    f.app.toggle_popover();
    EXPECT_FALSE(*popover->is_visible());
    // When visibility cannot be read the toggle reveals.
    popover->set_visible_for_test(true);
    popover->fail_visibility_query(true);
    const auto focused = popover->focus_count();
    f.app.toggle_popover();
    EXPECT_EQ(popover->focus_count(), focused + 1);
}

TEST(SecondLaunch, HandsDeepLinksOnAndRevealsThePopover)
{
    shell_fixture f;
    auto popover = f.start();
    // The second launch carries a deep link and an unknown flag; only the deep link is passed on
    // and remembered.
    f.platform.instance().launch_again({{"quillet-time", "quillettime://auth?code=a%2Bb&state=x", "--other"}, "/tmp"});
    f.settle();
    EXPECT_TRUE(*popover->is_visible());
    EXPECT_EQ(popover->focus_count(), 1);
    const auto scripts = popover->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].find(R"(__emit("native-auth-callback",{"code":"a+b","error":null}))"), std::string::npos);
    // Both windows get every event.
    EXPECT_EQ(f.platform.windows().window_for_test("main")->scripts(), scripts);
    // Deep links are kept by the shell as well as sent as an event.
    EXPECT_EQ(*f.app.current_deep_links(), std::vector<std::string>{"quillettime://auth?code=a%2Bb&state=x"});

    // A plain second launch only reveals.
    ASSERT_TRUE(popover->hide());
    f.platform.instance().launch_again({{"quillet-time"}, "/tmp"});
    f.settle();
    EXPECT_TRUE(*popover->is_visible());
    // A launch without a deep link reveals the popover again but adds no script.
    EXPECT_EQ(popover->scripts().size(), 1u);
}

TEST(SecondLaunch, TheSecondProcessHandsOverAndStops)
{
    manual_clock time;
    sim_facilities platform;
    platform.instance().simulate_running_instance(true);
    shell app(platform, time, {"quillet-time", "quillettime://auth?error=access_denied"});
    app.attach({});
    // With another instance already running, the claim comes back secondary and the arguments and
    // working directory are handed over.
    EXPECT_EQ(*app.claim_instance("/work"), platform::instance_role::secondary);
    ASSERT_EQ(platform.instance().handed_over().size(), 1u);
    EXPECT_EQ(platform.instance().handed_over()[0].arguments[1], "quillettime://auth?error=access_denied");
    EXPECT_EQ(platform.instance().handed_over()[0].working_directory, "/work");
}

TEST(Bridge, CallsFromThePageAreAnsweredInTheCallingWindow)
{
    shell_fixture f;
    auto popover = f.start();
    popover->post_message("quillet://localhost", frame_kind::main,
                          R"({"id":1,"cmd":"timer_set_recording","args":{"recording":true,"label":"Write"}})");
    f.settle();
    popover->post_message("quillet://localhost", frame_kind::main, R"({"id":2,"cmd":"timer_get_state"})");
    popover->post_message("quillet://localhost", frame_kind::main, R"({"id":3,"cmd":"take_pending_native_events"})");
    popover->post_message("quillet://localhost", frame_kind::main, R"({"id":4,"cmd":"idle_set_threshold","args":{}})");
    f.settle();
    const auto scripts = popover->scripts();
    ASSERT_EQ(scripts.size(), 4u);
    // A reply names the call id and a success flag, and is guarded so it does nothing if the page
    // has no native object.
    EXPECT_EQ(scripts[0], "window.__QUILLET_NATIVE__&&window.__QUILLET_NATIVE__.__reply(1,true,null);");
    auto contains = [&scripts](const std::string& text) {
        return std::any_of(scripts.begin(), scripts.end(),
                           [&](const std::string& s) { return s.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(contains(R"(__reply(2,true,{"recording":true,"label":"Write","elapsed_seconds":0,"recents":[]}))"));
    // Unknown commands and missing required arguments come back as failed replies carrying the
    // error text instead of being dropped.
    EXPECT_TRUE(contains(R"(__reply(3,false,"unknown command take_pending_native_events"))"));
    EXPECT_TRUE(contains(R"(__reply(4,false,"command idle_set_threshold missing required argument minutes"))"));
    EXPECT_TRUE(f.platform.windows().window_for_test("main")->scripts().empty());
}

TEST(Bridge, ForeignOriginsSubFramesAndJunkGetNoReply)
{
    shell_fixture f;
    auto popover = f.start();
    popover->post_message("https://evil.example", frame_kind::main, R"({"id":1,"cmd":"frontend_ready"})");
    popover->post_message("https://evil.example", frame_kind::main, R"({"id":2,"cmd":"frontend_ready"})");
    popover->post_message("quillet://localhost", frame_kind::sub, R"({"id":3,"cmd":"frontend_ready"})");
    popover->post_message("quillet://localhost", frame_kind::main, "not json at all");
    popover->post_message("quillet://localhost", frame_kind::main, "");
    f.settle();
    EXPECT_TRUE(popover->scripts().empty());
    EXPECT_FALSE(f.app.state().health.is_ready());
    // The test expects one log line for the two calls from the same foreign origin and one for the
    // sub-frame call, while unparseable or empty bodies get no reply and no log line.
    EXPECT_EQ(f.app.origins().logged(), (std::vector<std::string>{"[bridge] rejected call from https://evil.example",
                                                                  "[bridge] rejected call from quillet://localhost"}));
}

// Asks the update feed through the platform transport, as the real updater does first.
class feed_checker final : public updater_service {
public:
    explicit feed_checker(platform::updater_transport& transport) : m_transport(transport) {}

    // Asks the feed and passes on any transport failure, and otherwise always reports that no
    // update is available.
    result<std::optional<update_info>> check(const std::optional<std::string>&) override
    {
        auto answer = m_transport.fetch("https://updates.quillet.test/downloads/updater.json");
        if (!answer) {
            return answer.failure();
        }
        return std::optional<update_info>{};
    }
    // Always fails, since these tests never install anything.
    status download_and_install(const std::function<void(const json&)>&) override
    {
        return make_error("nothing to install");
    }

private:
    platform::updater_transport& m_transport;
};

// Update checks whose feed does not answer must not hold up the token store or the timer.
TEST(Bridge, QuickCallsAreAnsweredWhileUpdateChecksHang)
{
    shell_fixture f([](sim_facilities& platform) {
        shell_parts parts;
        parts.services.updater = std::make_shared<feed_checker>(platform.updates());
        return parts;
    });
    auto popover = f.start();
    auto& feed = f.platform.updates().fetch_gate();
    // The gate holds the next two feed fetches, so both update checks stay stuck until it is
    // released.
    feed.hold_next(2);
    popover->post_message("quillet://localhost", frame_kind::main, R"({"id":1,"cmd":"updater:check"})");
    popover->post_message("quillet://localhost", frame_kind::main, R"({"id":2,"cmd":"updater:check"})");
    // Waits until the first check is really stuck at the feed, so the quick calls are posted while
    // it hangs.
    const bool checking = feed.wait_for_held(1, 30s);
    popover->post_message("quillet://localhost", frame_kind::main,
                          R"({"id":3,"cmd":"keychain_get","args":{"key":"access_token"}})");
    popover->post_message("quillet://localhost", frame_kind::main,
                          R"({"id":4,"cmd":"timer_set_recording","args":{"recording":true}})");

    // Only the two quick replies may have arrived while the checks are held, and in the order they
    // were posted.
    const std::vector<std::string> quick_replies{
        "window.__QUILLET_NATIVE__&&window.__QUILLET_NATIVE__.__reply(3,true,null);",
        "window.__QUILLET_NATIVE__&&window.__QUILLET_NATIVE__.__reply(4,true,null);"};
    // The answers are due at once; the deadline only keeps a broken build from hanging.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool answered = false;
    // The loop is run by hand because the replies come from worker threads and are posted onto it.
    while (checking && !answered && std::chrono::steady_clock::now() < deadline) {
        f.platform.loop().run_pending();
        answered = popover->scripts() == quick_replies;
        if (!answered) {
            std::this_thread::sleep_for(5ms);
        }
    }
    // Released fetches fail, so both checks then answer with a send error.
    feed.release();
    f.settle();
    ASSERT_TRUE(checking) << "the update check never reached the feed";
    EXPECT_TRUE(answered) << "keychain_get and timer_set_recording waited behind the update checks";
    const auto scripts = popover->scripts();
    ASSERT_EQ(scripts.size(), 4u);
    // The two quick replies fill the first two scripts, so the reply for call id lands at index id
    // + 1.
    for (int id : {1, 2}) {
        EXPECT_NE(scripts[id + 1].find("__reply(" + std::to_string(id) + ",false,\"error sending request"),
                  std::string::npos)
            << scripts[id + 1];
    }
}

} // namespace
} // namespace quillet
