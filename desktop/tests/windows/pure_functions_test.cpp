// The idle arithmetic, run once more on Windows: whole seconds across the 32-bit tick wrap.
#include <gtest/gtest.h>

#include "idle/idle_monitor.hpp"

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

} // namespace
} // namespace quillet
