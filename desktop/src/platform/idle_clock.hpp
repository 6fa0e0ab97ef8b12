#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace quillet::platform {

// Two readings of a 32-bit millisecond tick counter that wraps every 49.7 days: now, and
// the moment of the last keyboard or mouse input. The caller subtracts in 32-bit unsigned
// arithmetic, which stays right across a wrap.
struct input_ticks {
    std::uint32_t now_ms = 0;
    std::uint32_t last_input_ms = 0;
};

class idle_clock {
public:
    virtual ~idle_clock() = default;
    // Fails when the window system cannot tell (the round is then skipped).
    result<input_ticks> read() const { return read_impl(); }

private:
    virtual result<input_ticks> read_impl() const = 0;
};

} // namespace quillet::platform
