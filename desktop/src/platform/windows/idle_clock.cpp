#include "platform/windows/idle_clock.hpp"

#include <windows.h>

#include "platform/windows/system_error.hpp"

namespace quillet::platform::windows {

result<input_ticks> input_tick_clock::read_impl() const
{
    LASTINPUTINFO last{};
    last.cbSize = sizeof last;
    // Read the clock first: an input between the two calls then never looks like the future.
    const DWORD now = GetTickCount();
    if (!GetLastInputInfo(&last)) {
        return last_system_error("GetLastInputInfo");
    }
    return input_ticks{static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(last.dwTime)};
}

} // namespace quillet::platform::windows
