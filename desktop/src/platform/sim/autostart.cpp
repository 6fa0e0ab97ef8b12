/*
 * Keeps start-at-login as one boolean under a mutex. Enabling and disabling always succeed, and a
 * query reports the last value set.
 */
#include "platform/sim/autostart.hpp"

namespace quillet::platform::sim {

status sim_autostart::enable_impl()
{
    std::lock_guard lock(m_mutex);
    m_enabled = true;
    return ok();
}

status sim_autostart::disable_impl()
{
    std::lock_guard lock(m_mutex);
    m_enabled = false;
    return ok();
}

result<bool> sim_autostart::is_enabled_impl() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

} // namespace quillet::platform::sim
