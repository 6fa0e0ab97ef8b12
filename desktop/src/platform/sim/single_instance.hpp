#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/single_instance.hpp"

// A single instance that can pretend another one is running.
namespace quillet::platform::sim {

class sim_single_instance final : public single_instance {
public:
    // Makes acquire() behave as if another instance were already running.
    void simulate_running_instance(bool running);
    std::vector<second_launch> handed_over() const;
    // Delivers a later launch to the primary's handler (as the backend would, on the UI thread).
    void launch_again(const second_launch& launch);

private:
    result<instance_role> acquire_impl(const std::string& identifier, const second_launch& launch,
                                       std::function<void(const second_launch&)> on_second_launch) override;

    mutable std::mutex m_mutex;
    bool m_running_elsewhere = false;
    std::vector<second_launch> m_handed_over;
    std::function<void(const second_launch&)> m_handler;
};

} // namespace quillet::platform::sim
