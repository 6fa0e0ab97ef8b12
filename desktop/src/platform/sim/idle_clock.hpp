#pragma once

#include <mutex>
#include <optional>

#include "platform/idle_clock.hpp"

// An idle clock that reads whatever the test set.
namespace quillet::platform::sim {

class sim_idle_clock final : public idle_clock {
public:
    void set(std::optional<input_ticks> ticks);

private:
    result<input_ticks> read_impl() const override;

    mutable std::mutex m_mutex;
    std::optional<input_ticks> m_ticks = input_ticks{};
};

} // namespace quillet::platform::sim
