/*
 * Returns the last-input ticks the test stored, starting from a default value, or an error while
 * the test has set them empty.
 */
#include "platform/sim/idle_clock.hpp"

namespace quillet::platform::sim {

void sim_idle_clock::set(std::optional<input_ticks> ticks)
{
    std::lock_guard lock(m_mutex);
    m_ticks = ticks;
}

result<input_ticks> sim_idle_clock::read_impl() const
{
    std::lock_guard lock(m_mutex);
    if (!m_ticks) {
        return make_error("last input time unavailable");
    }
    return *m_ticks;
}

} // namespace quillet::platform::sim
