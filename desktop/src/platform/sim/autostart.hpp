#pragma once

#include <mutex>

#include "platform/autostart.hpp"

// Start at login as one remembered flag.
namespace quillet::platform::sim {

class sim_autostart final : public autostart {
private:
    status enable_impl() override;
    status disable_impl() override;
    result<bool> is_enabled_impl() const override;

    mutable std::mutex m_mutex;
    bool m_enabled = false;
};

} // namespace quillet::platform::sim
