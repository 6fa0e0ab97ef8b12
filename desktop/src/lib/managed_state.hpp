#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/clock.hpp"
#include "timer/timer_shared.hpp"

namespace quillet {

// The idle threshold in seconds; 0 switches idle detection off.
class IdleSettings {
public:
    static constexpr std::uint64_t default_threshold_secs = 300;
    static constexpr std::uint64_t max_minutes = 60;

    std::uint64_t threshold_secs() const { return m_threshold_secs.load(); }
    // Larger values are clamped to an hour; there is no error for them.
    void set_threshold_minutes(std::uint64_t minutes) { m_threshold_secs.store(std::min(minutes, max_minutes) * 60); }

private:
    std::atomic<std::uint64_t> m_threshold_secs{default_threshold_secs};
};

// Whether the web client has said it started since this process began.
class FrontendHealth {
public:
    bool is_ready() const { return m_ready.load(); }
    // Returns the previous value.
    bool mark_ready() { return m_ready.exchange(true, std::memory_order_seq_cst); }

private:
    std::atomic<bool> m_ready{false};
};

// The three state records every command and background thread shares for the life of
// the process.
struct managed_state {
    explicit managed_state(const clock& time) : timer(time) {}

    TimerShared timer;
    IdleSettings idle;
    FrontendHealth health;
};

} // namespace quillet
