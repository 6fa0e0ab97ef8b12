#pragma once

#include <memory>

#include "platform/idle_clock.hpp"

namespace quillet::idle {

// Idle time from the X screen saver extension of the user's X display ($DISPLAY).
std::unique_ptr<platform::idle_clock> make_xss_idle_clock();

} // namespace quillet::idle
