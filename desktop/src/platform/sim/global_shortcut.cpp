/*
 * Keeps the combinations the shell registered, each paired with its handler, plus a list of
 * combinations the test marked as owned by another program, all behind one mutex. Registering a
 * marked combination fails, and press() runs the matching handler with a press and then a release.
 */
#include "platform/sim/global_shortcut.hpp"

#include <algorithm>

namespace quillet::platform::sim {

std::vector<accelerator> sim_global_shortcut::registered() const
{
    std::lock_guard lock(m_mutex);
    std::vector<accelerator> keys;
    for (const auto& [accel, handler] : m_registered) {
        keys.push_back(accel);
    }
    return keys;
}

void sim_global_shortcut::take(const accelerator& keys)
{
    std::lock_guard lock(m_mutex);
    m_taken.push_back(keys);
}

// If a combination was registered more than once, the last matching entry wins because the loop
// keeps overwriting handler. The handler is copied out so it runs with the mutex released and may
// call back into this object.
bool sim_global_shortcut::press(const accelerator& keys)
{
    std::function<void(key_state)> handler;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [accel, registered_handler] : m_registered) {
            if (accel == keys) {
                handler = registered_handler;
            }
        }
    }
    if (!handler) {
        return false;
    }
    handler(key_state::pressed);
    handler(key_state::released);
    return true;
}

status sim_global_shortcut::register_impl(const accelerator& keys, std::function<void(key_state)> handler)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_taken.begin(), m_taken.end(), keys) != m_taken.end()) {
        return make_error("HotKey already registered");
    }
    m_registered.emplace_back(keys, std::move(handler));
    return ok();
}

status sim_global_shortcut::unregister_all_impl()
{
    std::lock_guard lock(m_mutex);
    m_registered.clear();
    return ok();
}

} // namespace quillet::platform::sim
