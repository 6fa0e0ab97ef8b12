/*
 * Reads the tick of the last user input together with the current tick count. read_input_ticks
 * takes both readers so tests can supply their own; input_tick_clock supplies GetLastInputInfo and
 * GetTickCount.
 */
#include "platform/windows/idle_clock.hpp"

#include <windows.h>

#include "platform/windows/system_error.hpp"

namespace quillet::platform::windows {

result<input_ticks> read_input_ticks(const tick_readers& readers)
{
    auto last_input = readers.last_input();
    if (!last_input) {
        return last_input.failure();
    }
    // Read after the last input time, so a failed input read returns before the clock is
    // consulted.
    const std::uint32_t now = readers.now();
    return input_ticks{now, *last_input};
}

result<input_ticks> input_tick_clock::read_impl() const
{
    return read_input_ticks({[]() -> result<std::uint32_t> {
                                 LASTINPUTINFO last{};
                                 last.cbSize = sizeof last;
                                 if (!GetLastInputInfo(&last)) {
                                     return last_system_error("GetLastInputInfo");
                                 }
                                 // Both values are 32-bit millisecond tick counts that wrap around
                                 // together.
                                 return static_cast<std::uint32_t>(last.dwTime);
                             },
                             [] { return static_cast<std::uint32_t>(GetTickCount()); }});
}

} // namespace quillet::platform::windows
