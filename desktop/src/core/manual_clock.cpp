/*
 * Gives tests a clock and scheduler whose time moves only on request. The scheduler queues shared
 * entries keyed by due time and a sequence number; advance() pops them in that order, moves the
 * shared clock up to each due time and runs the work on the caller's thread, while handles only
 * flag entries as cancelled.
 */
#include "core/manual_clock.hpp"

#include <atomic>

namespace quillet {

clock::time_point manual_clock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void manual_clock::advance(duration step)
{
    std::lock_guard lock(m_mutex);
    m_now += step;
}

// Shared by the queue and the task's handle; the flag is atomic because cancel() takes no lock.
struct manual_scheduler::entry {
    clock::duration period{};
    repeat mode = repeat::once;
    std::function<void()> work;
    std::atomic<bool> cancelled{false};
};

class manual_scheduler::handle final : public scheduled_task {
public:
    explicit handle(std::shared_ptr<entry> target) : m_entry(std::move(target)) {}
    void cancel() override { m_entry->cancelled = true; }

private:
    std::shared_ptr<entry> m_entry;
};

manual_scheduler::manual_scheduler(manual_clock& time) : m_clock(time)
{
}

manual_scheduler::~manual_scheduler() = default;

std::shared_ptr<scheduled_task> manual_scheduler::schedule(clock::duration delay, repeat mode,
                                                           std::function<void()> work)
{
    auto task = std::make_shared<entry>();
    task->period = delay;
    task->mode = mode;
    task->work = std::move(work);
    std::lock_guard lock(m_mutex);
    // The sequence number orders tasks due at the same instant by the order they were scheduled.
    m_queue.emplace(std::make_pair(m_clock.now() + delay, m_sequence++), task);
    return std::make_shared<handle>(task);
}

void manual_scheduler::advance(clock::duration step)
{
    const auto target = m_clock.now() + step;
    for (;;) {
        std::shared_ptr<entry> due;
        clock::time_point when;
        {
            std::lock_guard lock(m_mutex);
            auto first = m_queue.begin();
            if (first == m_queue.end() || first->first.first > target) {
                break;
            }
            when = first->first.first;
            due = first->second;
            m_queue.erase(first);
            // A repeating task is requeued before it runs, so with a 10 s period, advance(25 s)
            // runs it at +10 s and +20 s and leaves it due at +30 s.
            if (!due->cancelled && due->mode == repeat::every_period) {
                // A zero period would never let time move on; treat it as one tick.
                const auto period = due->period > clock::duration::zero() ? due->period : clock::duration(1);
                m_queue.emplace(std::make_pair(when + period, m_sequence++), due);
            }
        }
        {
            // The scheduler's lock is already dropped here, so the work may schedule or cancel
            // tasks; the clock is only ever moved forward.
            std::lock_guard clock_lock(m_clock.m_mutex);
            if (m_clock.m_now < when) {
                m_clock.m_now = when;
            }
        }
        if (!due->cancelled && due->work) {
            due->work();
        }
    }
    std::lock_guard clock_lock(m_clock.m_mutex);
    if (m_clock.m_now < target) {
        m_clock.m_now = target;
    }
}

std::size_t manual_scheduler::pending() const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const auto& [key, task] : m_queue) {
        // Cancelled entries stay queued until their due time, so they are left out of the count.
        count += task->cancelled ? 0 : 1;
    }
    return count;
}

} // namespace quillet
