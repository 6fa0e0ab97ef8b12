/*
 * Tests idle_monitor against a manual clock and scheduler. The fixture starts the monitor's poll,
 * each test advances simulated time so the 15-second checks run, and periods() reads the
 * idle-detected payloads that the recording sink collected. The fake tick counter takes its
 * milliseconds from the same clock, starting near the 32-bit wrap, so long runs cross it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/manual_clock.hpp"
#include "idle/idle_monitor.hpp"
#include "testing/event_sinks.hpp"

namespace quillet::idle {
namespace {

using namespace std::chrono_literals;

// A tick counter that follows the test's clock, starting near its 32-bit wrap.
class fake_idle_clock final : public platform::idle_clock {
public:
    explicit fake_idle_clock(const manual_clock& time) : m_time(time), m_origin(time.now()) {}

    void input() { m_last_input = now_ms(); }
    bool failing = false;
    mutable int reads = 0;

private:
    std::uint32_t now_ms() const
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_time.now() - m_origin).count();
        // The base 0xFFFF0000 lies 65 536 ms below the wrap, so the counter wraps about 65.5 s
        // into a test and the 20-minute cases read across it.
        return static_cast<std::uint32_t>(0xFFFF0000u + static_cast<std::uint64_t>(ms));
    }
    result<platform::input_ticks> read_impl() const override
    {
        ++reads;
        if (failing) {
            return make_error("no display");
        }
        return platform::input_ticks{now_ms(), m_last_input};
    }

    const manual_clock& m_time;
    clock::time_point m_origin;
    // This matches the counter's start, so the user counts as idle from the fixture's construction
    // until input() is called.
    std::uint32_t m_last_input = 0xFFFF0000u;
};

struct IdleMonitorTest : ::testing::Test {
    manual_clock time;
    manual_scheduler tasks{time};
    fake_idle_clock source{time};
    quillet::testing::recording_sink sink;
    bool recording = true;
    std::atomic<std::uint64_t> threshold{default_threshold_secs};
    // Declared after the clock, scheduler, source and sink, so it is destroyed first and its
    // destructor cancels the poll while the scheduler still exists.
    idle_monitor monitor{
        source, {[this]() -> result<bool> { return recording; }, [this] { return threshold.load(); }}, sink, tasks};

    void SetUp() override { monitor.start(); }

    // The idle periods reported, in seconds; the monitor emits nothing else.
    std::vector<std::uint64_t> periods() const
    {
        std::vector<std::uint64_t> found;
        for (const auto& [name, payload] : sink.events()) {
            EXPECT_EQ(name, "idle-detected");
            found.push_back(payload.get<std::uint64_t>());
        }
        return found;
    }
};

TEST(IdleArithmetic, ThresholdIsClampedToAnHour)
{
    // The 61 and UINT64_MAX cases show that the clamp comes before the multiplication by 60, so a
    // huge count gives 3600 instead of overflowing.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
        {0, 0}, {1, 60}, {5, 300}, {60, 3600}, {61, 3600}, {90, 3600}, {UINT64_MAX, 3600}};
    for (const auto& [minutes, seconds] : cases) {
        EXPECT_EQ(threshold_from_minutes(minutes), seconds) << minutes;
    }
}

TEST(IdleArithmetic, TickDifferenceSurvivesTheWrap)
{
    EXPECT_EQ(idle_seconds({0x00000100u, 0xFFFFFF00u}), 0u); // 512 ms across the wrap
    EXPECT_EQ(idle_seconds({312'999u + 5, 5}), 312u);        // remainder dropped
    EXPECT_EQ(idle_seconds({1000u, 0xFFFFFC18u}), 2u);       // 2000 ms across the wrap
    EXPECT_EQ(idle_seconds({5, 5}), 0u);
}

TEST_F(IdleMonitorTest, OneEventPerIdlePeriod)
{
    tasks.advance(20min);
    ASSERT_EQ(periods().size(), 1u) << "20 idle minutes with a 5-minute threshold";
    // The first check at or past 300 s comes at 300 s itself here (15-second steps).
    EXPECT_EQ(periods()[0], 300u);

    source.input();
    // The check 15 s after the input sees 15 idle seconds, which is below the threshold, and
    // clears the notified flag; the next crossing of 300 s then emits again.
    tasks.advance(15s);
    tasks.advance(5min);
    ASSERT_EQ(periods().size(), 2u) << "a new idle period after input";
    EXPECT_GE(periods()[1], 300u);
    EXPECT_LT(periods()[1], 315u);
}

TEST_F(IdleMonitorTest, FirstCheckComesAfterFifteenSeconds)
{
    threshold = 1;
    tasks.advance(14s);
    EXPECT_TRUE(periods().empty());
    tasks.advance(1s);
    // With a threshold of 1 s, the first check comes at 15 s, when 15 s have passed without input,
    // so the payload is 15.
    EXPECT_EQ(periods(), (std::vector<std::uint64_t>{15}));
}

TEST_F(IdleMonitorTest, ThresholdZeroSwitchesDetectionOff)
{
    threshold = 0;
    tasks.advance(3h);
    EXPECT_TRUE(periods().empty());
}

TEST_F(IdleMonitorTest, NotRecordingNeverNotifiesButStartingWhileIdleDoes)
{
    recording = false;
    tasks.advance(2h);
    EXPECT_TRUE(periods().empty());
    recording = true;
    tasks.advance(15s);
    // The not-recording rounds kept the flag cleared, so the first recording check after two idle
    // hours notifies.
    EXPECT_EQ(periods().size(), 1u);
}

// Reading the last input wakes the window system's connection; with no timer that could be
// idle, or detection off, the answer could not change anything.
TEST_F(IdleMonitorTest, TheWindowSystemIsAskedOnlyWhileDetectionCouldFire)
{
    struct state {
        bool recording;
        std::uint64_t threshold;
        int reads_per_hour;
    };
    // The four hours run one after another on the same fixture. 240 is 3600 s divided by the
    // 15-second period; every other state returns before reading.
    for (const auto& [recording_now, threshold_now, reads_per_hour] :
         {state{false, 300, 0}, state{true, 0, 0}, state{false, 0, 0}, state{true, 300, 240}}) {
        recording = recording_now;
        threshold = threshold_now;
        source.reads = 0;
        tasks.advance(1h);
        EXPECT_EQ(source.reads, reads_per_hour) << "recording " << recording_now << ", threshold " << threshold_now;
    }
}

TEST_F(IdleMonitorTest, LoweringTheThresholdWhileIdleNotifiesAtTheNextCheck)
{
    threshold = 3600;
    tasks.advance(10min);
    EXPECT_TRUE(periods().empty());
    threshold = threshold_from_minutes(5);
    tasks.advance(15s);
    // Ten minutes plus one 15-second step is 615 idle seconds, which is already past the new 300 s
    // threshold.
    EXPECT_EQ(periods(), (std::vector<std::uint64_t>{615}));
}

TEST_F(IdleMonitorTest, SwitchingOffAndOnAgainStartsANewPeriod)
{
    tasks.advance(6min);
    ASSERT_EQ(periods().size(), 1u);
    threshold = 0;
    tasks.advance(15s);
    threshold = 300;
    // The round with threshold 0, at 375 s, cleared the flag, so the round at 390 s reports a
    // second period.
    tasks.advance(15s);
    EXPECT_EQ(periods().size(), 2u);
}

TEST_F(IdleMonitorTest, FailedReadingsChangeNothing)
{
    tasks.advance(6min);
    ASSERT_EQ(periods().size(), 1u);
    // A failed round must not count as activity and reset the period.
    source.failing = true;
    // A failed read returns before touching the flag, so the flag stays set through the failures
    // and no event follows when reads resume.
    tasks.advance(1min);
    source.failing = false;
    tasks.advance(1min);
    EXPECT_EQ(periods().size(), 1u);
}

} // namespace
} // namespace quillet::idle
