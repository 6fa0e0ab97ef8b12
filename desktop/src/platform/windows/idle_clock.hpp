#pragma once

#include <cstdint>
#include <functional>

#include "platform/idle_clock.hpp"

namespace quillet::platform::windows {

// The two system readings an idle sample needs.
struct tick_readers {
    // GetLastInputInfo: the tick of the last keyboard or mouse input.
    std::function<result<std::uint32_t>()> last_input;
    // GetTickCount: the tick now.
    std::function<std::uint32_t()> now;
};

// Reads the last input before the clock, so an input arriving between the two reads is
// never later than "now" (which would read as an idle period of 49.7 days).
result<input_ticks> read_input_ticks(const tick_readers& readers);

// GetTickCount now and GetLastInputInfo's tick of the last input; both 32-bit.
class input_tick_clock final : public idle_clock {
private:
    result<input_ticks> read_impl() const override;
};

} // namespace quillet::platform::windows
