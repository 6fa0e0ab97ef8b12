/*
 * Decides from a flag the test sets whether acquire() makes this process primary or secondary. A
 * secondary records the launch it would hand over. A primary keeps the second-launch handler,
 * which launch_again() later calls outside the lock with the test's launch. Before any primary
 * acquire, launch_again() does nothing.
 */
#include "platform/sim/single_instance.hpp"

namespace quillet::platform::sim {

void sim_single_instance::simulate_running_instance(bool running)
{
    std::lock_guard lock(m_mutex);
    m_running_elsewhere = running;
}

std::vector<second_launch> sim_single_instance::handed_over() const
{
    std::lock_guard lock(m_mutex);
    return m_handed_over;
}

// The handler is copied under the lock and called after it is released, so it may call back into
// this object.
void sim_single_instance::launch_again(const second_launch& launch)
{
    std::function<void(const second_launch&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (handler) {
        handler(launch);
    }
}

result<instance_role> sim_single_instance::acquire_impl(const std::string&, const second_launch& launch,
                                                        std::function<void(const second_launch&)> on_second_launch)
{
    std::lock_guard lock(m_mutex);
    if (m_running_elsewhere) {
        m_handed_over.push_back(launch);
        return instance_role::secondary;
    }
    m_handler = std::move(on_second_launch);
    return instance_role::primary;
}

} // namespace quillet::platform::sim
