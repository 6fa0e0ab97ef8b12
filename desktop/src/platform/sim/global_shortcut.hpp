#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/global_shortcut.hpp"

// A global shortcut whose combinations a test can press or claim for another program.
namespace quillet::platform::sim {

class sim_global_shortcut final : public global_shortcut {
public:
    std::vector<accelerator> registered() const;
    // Makes a combination behave as if another program owned it.
    void take(const accelerator& keys);
    // Presses and releases a combination; returns false when nothing is registered for it.
    bool press(const accelerator& keys);

private:
    status register_impl(const accelerator& keys, std::function<void(key_state)> handler) override;
    status unregister_all_impl() override;

    mutable std::mutex m_mutex;
    std::vector<std::pair<accelerator, std::function<void(key_state)>>> m_registered;
    std::vector<accelerator> m_taken;
};

} // namespace quillet::platform::sim
