#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "idle/idle_monitor.hpp"
#include "platform/linux/idle_clock.hpp"

namespace quillet::idle {
namespace {

TEST(XssIdleClock, InputResetsTheIdleTime)
{
    auto source = make_xss_idle_clock();
    auto before = source->read();
    ASSERT_TRUE(before) << before.error_text();

    // Real pointer input through the X server, as a user's would be.
    ASSERT_EQ(std::system("xdotool mousemove 17 23 && xdotool mousemove 5 9"), 0);
    auto after = source->read();
    ASSERT_TRUE(after) << after.error_text();
    EXPECT_EQ(idle_seconds(*after), 0u);
    EXPECT_LT(after->now_ms - after->last_input_ms, 250u);

    // Without input the reading grows (a short wait, not one of the shell's intervals).
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto later = source->read();
    ASSERT_TRUE(later);
    EXPECT_GE(later->now_ms - later->last_input_ms, 350u);
}

TEST(XssIdleClock, NoDisplayIsAnError)
{
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", ":9876", 1);
    auto source = make_xss_idle_clock();
    auto reading = source->read();
    ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_FALSE(reading);
    EXPECT_EQ(reading.error_text(), "cannot open the X display");
}

} // namespace
} // namespace quillet::idle
