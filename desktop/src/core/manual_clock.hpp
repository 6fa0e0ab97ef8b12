#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "core/clock.hpp"

namespace quillet {

// A clock that moves only when a test advances it.
class manual_clock final : public clock {
public:
    time_point now() const override;
    void advance(duration step);

private:
    friend class manual_scheduler;
    mutable std::mutex m_mutex;
    time_point m_now{std::chrono::hours(24)};
};

// A scheduler driven by a manual_clock: advance() moves the clock step by step to each
// due task and runs it synchronously on the calling thread, so a 15 s wait takes no time.
class manual_scheduler final : public scheduler {
public:
    explicit manual_scheduler(manual_clock& time);
    ~manual_scheduler() override;

    std::shared_ptr<scheduled_task> schedule(clock::duration delay, repeat mode, std::function<void()> work) override;
    // Advances the clock by `step`, running every task that falls due on the way, in
    // order of due time (tasks scheduled by tasks included).
    void advance(clock::duration step);
    std::size_t pending() const;

private:
    struct entry;
    class handle;

    manual_clock& m_clock;
    mutable std::mutex m_mutex;
    std::multimap<std::pair<clock::time_point, std::uint64_t>, std::shared_ptr<entry>> m_queue;
    std::uint64_t m_sequence = 0;
};

} // namespace quillet
