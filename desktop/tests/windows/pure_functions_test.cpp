// Rules shared with the other platforms, run once more on Windows, and the idle sample's
// order of reads: whole seconds across the 32-bit tick wrap.
#include <gtest/gtest.h>

#include "idle/idle_monitor.hpp"
#include "platform/windows/idle_clock.hpp"

namespace quillet {
namespace {

TEST(windows_pure_functions, idle_seconds_survive_the_tick_counter_wrap)
{
    struct sample {
        std::uint32_t now;
        std::uint32_t last_input;
        std::uint64_t seconds;
    };
    const sample cases[] = {
        {10'000, 10'000, 0},
        {312'999, 0, 312},
        {0xFFFFFFFFu, 0xFFFFFFFFu - 300'000, 300},
        {4'999, 0xFFFFFFFFu - 295'000, 300}, // the counter wrapped between input and now
        {999, 0, 0},
        {0, 1, 4'294'967},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idle::idle_seconds(platform::input_ticks{c.now, c.last_input}), c.seconds)
            << c.now << " " << c.last_input;
    }
}

// A simulated system whose tick counter moves on with every read, and where a key press
// can arrive right after a chosen read.
struct simulated_input {
    std::uint32_t tick = 0;
    std::uint32_t last_input = 0;
    int input_after_read = 0; // 0: no input during the sample
    int reads = 0;

    std::uint32_t read(std::uint32_t value)
    {
        tick += 5;
        if (++reads == input_after_read) {
            last_input = tick;
        }
        return value;
    }
    platform::windows::tick_readers readers()
    {
        return {[this] { return result<std::uint32_t>(read(last_input)); }, [this] { return read(tick); }};
    }
};

TEST(windows_pure_functions, an_input_between_the_two_reads_never_looks_like_a_long_idle_period)
{
    struct sample {
        const char* what;
        std::uint32_t start;
        std::uint32_t last_input;
        int input_after_read;
        std::uint64_t seconds;
    };
    const sample cases[] = {
        {"no input", 100'000, 40'000, 0, 60},
        {"input between the reads", 100'000, 40'000, 1, 60},
        {"input after both reads", 100'000, 40'000, 2, 60},
        {"counter wraps between the reads", 0xFFFFFFFFu - 2, 0xFFFFFFFFu - 2 - 30'000, 0, 30},
        {"counter wraps and input between the reads", 0xFFFFFFFFu - 2, 0xFFFFFFFFu - 2 - 30'000, 1, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simulated_input system{c.start, c.last_input, c.input_after_read};
        const auto ticks = platform::windows::read_input_ticks(system.readers());
        ASSERT_TRUE(ticks) << ticks.error_text();
        EXPECT_EQ(system.reads, 2);
        EXPECT_EQ(idle::idle_seconds(*ticks), c.seconds);
    }
}

} // namespace
} // namespace quillet
