// Platform-independent rules, run once more on Windows: the idle arithmetic across the
// 32-bit tick wrap and the parsing of "ver" output.
#include <gtest/gtest.h>

#include "idle/idle_monitor.hpp"
#include "lib/device_info.hpp"
#include "platform/windows/text.hpp"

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

TEST(windows_pure_functions, version_is_read_from_ver_output)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"\r\nMicrosoft Windows [Version 10.0.22631.4317]\r\n", "10.0.22631.4317"},
        {"Microsoft Windows [Version 10.0.19045.3803]]]", "10.0.19045.3803"},
        {"\r\nMicrosoft Windows 6.1.7601\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, version] : cases) {
        EXPECT_EQ(windows_version_from_ver(trim_white_space(output)), version) << output;
    }
}

TEST(windows_pure_functions, text_converts_both_ways_and_refuses_broken_input)
{
    using namespace platform::windows;
    const std::string text = "Grüße 東京 🚀";
    auto wide = to_wide(text);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 11u); // the rocket is a surrogate pair
    EXPECT_EQ(to_utf8(*wide).value(), text);
    EXPECT_FALSE(to_wide("\xC3\x28"));
    EXPECT_FALSE(to_utf8(std::wstring(1, wchar_t(0xD800))));
    EXPECT_EQ(to_wide_lossy("a\xFF"), L"a\uFFFD");
}

} // namespace
} // namespace quillet
