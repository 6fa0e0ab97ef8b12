#pragma once

#include "platform/idle_clock.hpp"

namespace quillet::platform::windows {

// GetTickCount now and GetLastInputInfo's tick of the last input; both 32-bit.
class input_tick_clock final : public idle_clock {
private:
    result<input_ticks> read_impl() const override;
};

} // namespace quillet::platform::windows
