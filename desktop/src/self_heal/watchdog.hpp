#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace quillet::self_heal {

inline constexpr auto ready_time_limit = std::chrono::seconds(15);

struct repair_hooks {
    // Whether the web client has reported that it started.
    std::function<bool()> is_ready;
    // Called once when the web client was ready in time (e.g. to keep a fresh update).
    std::function<void()> on_ready;
    // The version of a newer release, or nothing when none is offered.
    std::function<result<std::optional<std::string>>()> check_for_update;
    // Downloads, verifies and installs what the check found; on success the program is
    // replaced and restarted, so this normally does not return.
    std::function<status()> install_update;
    // Where the "[self-heal]" lines go; standard error when not set.
    std::function<void(std::string_view line)> diagnostic;
    // Runs the repair; a thread of its own when not set, so a long download blocks
    // neither the scheduler nor the window event loop.
    std::function<void(std::function<void()>)> run_repair;
};

// Decides once, 15 seconds after start, whether the web client came up; if it did, says
// so through on_ready, and if it did not, tries to repair a broken bundle by installing an
// update.
class watchdog {
public:
    watchdog(repair_hooks hooks, scheduler& tasks);
    ~watchdog();
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;

    void start();

private:
    void decide();
    void repair();
    void write(std::string_view line) const;

    repair_hooks m_hooks;
    scheduler& m_tasks;
    std::shared_ptr<scheduled_task> m_timer;
    std::mutex m_thread_mutex;
    std::thread m_repair_thread;
};

} // namespace quillet::self_heal
