/*
 * Drives the watchdog with a manual clock and scheduler, so each test moves virtual time forward
 * by hand and then checks what the repair hooks recorded: readiness reports, update checks,
 * installs and diagnostic lines. make() connects every hook to a fixture field and runs the repair
 * inline through run_repair, so whatever the verdict triggers has finished when advance() returns.
 * The last test leaves run_repair unset to exercise the watchdog's own thread.
 */
#include <gtest/gtest.h>

#include "core/manual_clock.hpp"
#include "self_heal/watchdog.hpp"

namespace quillet::self_heal {
namespace {

using namespace std::chrono_literals;

// The first line decide() writes whenever the client is not ready at the verdict; every
// failing-path test expects it first.
constexpr const char* not_ready_line =
    "[self-heal] frontend did not signal ready within 15s; attempting to recover a broken bundle via an update";

struct WatchdogTest : ::testing::Test {
    manual_clock time;
    manual_scheduler tasks{time};
    bool ready = false;
    int checks = 0;
    int installs = 0;
    int ready_reports = 0;
    // Defaults to an empty optional, meaning the check succeeds but offers no update; tests assign
    // a version or an error before calling make().
    result<std::optional<std::string>> offered = std::optional<std::string>{};
    status install_outcome = ok();
    std::vector<std::string> lines;

    // The hooks read the fixture fields at call time, so changes made after make() still take
    // effect; start() is called here, arming the single 15s timer.
    std::unique_ptr<watchdog> make()
    {
        repair_hooks hooks;
        hooks.is_ready = [this] { return ready; };
        hooks.on_ready = [this] { ++ready_reports; };
        hooks.check_for_update = [this] {
            ++checks;
            return offered;
        };
        hooks.install_update = [this] {
            ++installs;
            return install_outcome;
        };
        hooks.diagnostic = [this](std::string_view line) { lines.emplace_back(line); };
        // Runs the repair inline on the scheduler's call, so everything the verdict triggers is
        // done by the time advance() returns.
        hooks.run_repair = [](std::function<void()> work) { work(); };
        auto dog = std::make_unique<watchdog>(std::move(hooks), tasks);
        dog->start();
        return dog;
    }
};

TEST_F(WatchdogTest, ReadyInTimeMeansNothingHappens)
{
    auto dog = make();
    tasks.advance(3s);
    ready = true;
    // 3s plus 11s puts virtual time at 14s, one second short of the verdict, so on_ready has not
    // run yet.
    tasks.advance(11s);
    EXPECT_EQ(ready_reports, 0) << "readiness is reported at the verdict";
    // Crossing 15s fires the verdict: ready is true, so on_ready runs once, no line is written and
    // no check is made.
    tasks.advance(1min);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(ready_reports, 1);
}

TEST_F(WatchdogTest, NotReadyAndNoUpdateWritesTwoLines)
{
    auto dog = make();
    tasks.advance(14s);
    EXPECT_TRUE(lines.empty());
    // 14s plus 1s lands exactly on ready_time_limit, which is enough for the timer to fire.
    tasks.advance(1s);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         not_ready_line,
                         "[self-heal] no update available \u2014 cannot auto-recover a broken frontend (a fixed build "
                         "must be published)"}));
    // The timer was scheduled with repeat::once, so ten more minutes bring no second check.
    tasks.advance(10min);
    EXPECT_EQ(checks, 1) << "the watchdog decides once";
    EXPECT_EQ(ready_reports, 0) << "a client that never came up is not reported ready";
}

TEST_F(WatchdogTest, InstallsAnOfferedUpdate)
{
    offered = std::optional<std::string>("0.2.0");
    auto dog = make();
    tasks.advance(15s);
    EXPECT_EQ(lines, (std::vector<std::string>{not_ready_line, "[self-heal] installing update 0.2.0"}));
    EXPECT_EQ(installs, 1);
}

TEST_F(WatchdogTest, FailuresAreReported)
{
    // A failed check is written as the second line and ends the repair before any install is
    // attempted.
    offered = make_error("Could not resolve host: time.quillet.app");
    auto offline = make();
    tasks.advance(15s);
    EXPECT_EQ(lines.back(), "[self-heal] update check/install failed: Could not resolve host: time.quillet.app");
    EXPECT_EQ(lines.size(), 2u);

    // Both watchdogs share the fixture, so lines is cleared first; the first watchdog's timer has
    // already fired and adds nothing more.
    lines.clear();
    offered = std::optional<std::string>("0.2.0");
    // The install error follows the installing line, showing the version is announced before
    // install_update is called.
    install_outcome = make_error("the update signature does not match the downloaded file");
    auto broken = make();
    tasks.advance(15s);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  not_ready_line, "[self-heal] installing update 0.2.0",
                  "[self-heal] update check/install failed: the update signature does not match the downloaded file"}));
}

TEST_F(WatchdogTest, LateReadyDoesNotStopAStartedRepair)
{
    offered = std::optional<std::string>("0.2.0");
    auto dog = make();
    // At 16s the verdict has already run and the inline repair has installed, so setting ready
    // afterwards changes nothing and no second verdict comes.
    tasks.advance(16s);
    ready = true;
    tasks.advance(1min);
    EXPECT_EQ(installs, 1);
}

// Leaves run_repair and on_ready unset, so decide() falls back to starting its own std::thread.
TEST_F(WatchdogTest, RepairRunsOnItsOwnThreadByDefault)
{
    repair_hooks hooks;
    hooks.is_ready = [] { return false; };
    std::thread::id repair_thread;
    hooks.check_for_update = [&]() -> result<std::optional<std::string>> {
        repair_thread = std::this_thread::get_id();
        return std::optional<std::string>{};
    };
    hooks.install_update = [] { return ok(); };
    hooks.diagnostic = [](std::string_view) {};
    {
        // Leaving this scope destroys the watchdog, whose destructor joins the repair thread, so
        // repair_thread is written before the checks below read it.
        watchdog dog(std::move(hooks), tasks);
        dog.start();
        tasks.advance(15s);
    } // joins the repair thread
    // A default id would mean the check never ran; differing from this thread's id shows it ran on
    // another thread.
    EXPECT_NE(repair_thread, std::thread::id{});
    EXPECT_NE(repair_thread, std::this_thread::get_id());
}

} // namespace
} // namespace quillet::self_heal
