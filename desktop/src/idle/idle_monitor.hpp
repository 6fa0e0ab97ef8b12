#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/clock.hpp"
#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "platform/idle_clock.hpp"

namespace quillet::idle {

inline constexpr auto poll_period = std::chrono::seconds(15);
inline constexpr std::uint64_t default_threshold_secs = 300;
inline constexpr std::uint64_t max_threshold_minutes = 60;

// The stored threshold for a number of minutes: at most 60 minutes, 0 switches detection off.
constexpr std::uint64_t threshold_from_minutes(std::uint64_t minutes)
{
    return (minutes < max_threshold_minutes ? minutes : max_threshold_minutes) * 60;
}

// Whole seconds since the last input. The tick counter is 32 bits wide and wraps; the
// difference is taken in 32-bit unsigned arithmetic so it stays right across a wrap.
constexpr std::uint64_t idle_seconds(platform::input_ticks ticks)
{
    return static_cast<std::uint32_t>(ticks.now_ms - ticks.last_input_ms) / 1000u;
}

struct idle_hooks {
    // Whether a timer runs; an unreadable state counts as not recording.
    std::function<result<bool>()> is_recording;
    // The current threshold in seconds (0: off).
    std::function<std::uint64_t()> threshold_secs;
};

// Checks every 15 seconds whether a running timer has been idle past the threshold and
// tells the web client once per idle period.
class idle_monitor {
public:
    idle_monitor(const platform::idle_clock& source, idle_hooks hooks, event_sink& events, scheduler& tasks);
    ~idle_monitor();
    idle_monitor(const idle_monitor&) = delete;
    idle_monitor& operator=(const idle_monitor&) = delete;

    // Starts the 15-second poll; the first check comes one period after the call.
    void start();
    // One round of the poll.
    void check();

private:
    const platform::idle_clock& m_source;
    idle_hooks m_hooks;
    event_sink& m_events;
    scheduler& m_tasks;
    std::mutex m_mutex;
    bool m_notified = false;
    std::shared_ptr<scheduled_task> m_poll;
};

} // namespace quillet::idle
