/*
 * Lets a test stop the next calls to pass() until release. hold_next sets how many calls to hold,
 * and wait_for_held lets the test wait until that many are parked.
 */
#include "platform/sim/gate.hpp"

namespace quillet::platform::sim {

void sim_gate::hold_next(std::size_t calls)
{
    std::lock_guard lock(m_mutex);
    // Replaces any remaining count instead of adding to it.
    m_to_hold = calls;
}

void sim_gate::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_to_hold = 0;
        ++m_generation;
    }
    m_changed.notify_all();
}

void sim_gate::pass()
{
    std::unique_lock lock(m_mutex);
    if (m_to_hold == 0) {
        return;
    }
    --m_to_hold;
    ++m_held;
    // Waiting on a generation change wakes the caller only on release, not on other notifications.
    const auto generation = m_generation;
    // Wakes wait_for_held so it sees the new held count.
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_generation != generation; });
    --m_held;
}

bool sim_gate::wait_for_held(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_held >= count; });
}

} // namespace quillet::platform::sim
