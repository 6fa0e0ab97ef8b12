#pragma once

#include <memory>

#include "core/clock.hpp"

namespace quillet {

// The real monotonic clock.
class steady_clock_source final : public clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

// Runs each task on one background thread of the scheduler's own, in due order.
// Destroying the scheduler stops the thread; tasks not yet due are dropped. While no
// task is queued the thread sleeps without a timeout.
class thread_scheduler final : public scheduler {
public:
    thread_scheduler();
    ~thread_scheduler() override;
    thread_scheduler(const thread_scheduler&) = delete;
    thread_scheduler& operator=(const thread_scheduler&) = delete;

    std::shared_ptr<scheduled_task> schedule(clock::duration delay, repeat mode, std::function<void()> work) override;
    // Tasks waiting in the queue; a cancelled task leaves it at once.
    std::size_t pending() const;

private:
    struct state;
    class handle;
    std::shared_ptr<state> m_state;
};

} // namespace quillet
