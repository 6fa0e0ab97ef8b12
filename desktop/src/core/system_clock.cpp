/*
 * Runs scheduled work on one worker thread. schedule builds a task_entry and queues it in a
 * time-ordered multimap inside the shared state. The worker in run pops each task when it is due
 * and calls it with the mutex released. The handle given back to the caller cancels by flagging
 * the entry and pulling it out of the queue. The worker's lambda holds its own shared_ptr to the
 * state, while each handle holds only a weak one, so a handle may outlive the scheduler.
 */
#include "core/system_clock.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/thread_name.hpp"

namespace quillet {

namespace {

using queue_key = std::pair<clock::time_point, std::uint64_t>;

// The queue key pairs the due time with a rising sequence number, so tasks due at the same instant
// run in the order they were scheduled and no two keys are equal.
struct task_entry {
    clock::duration period{};
    repeat mode = repeat::once;
    std::function<void()> work;
    std::atomic<bool> cancelled{false};
    // Where the task waits in the queue; guarded by the scheduler's mutex.
    std::optional<queue_key> queued_at;
};

} // namespace

struct thread_scheduler::state {
    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<queue_key, std::shared_ptr<task_entry>> queue;
    std::uint64_t sequence = 0;
    bool stopping = false;
    std::thread worker;

    void enqueue_locked(clock::time_point when, const std::shared_ptr<task_entry>& task)
    {
        queue_key key{when, sequence++};
        queue.emplace(key, task);
        task->queued_at = key;
    }

    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (queue.empty()) {
                // With nothing queued the thread sleeps until schedule, remove or the destructor
                // notifies it; after any wake the loop reads the queue front again, since an
                // earlier task may have arrived.
                wake.wait(lock);
                continue;
            }
            auto first = queue.begin();
            const auto when = first->first.first;
            if (std::chrono::steady_clock::now() < when) {
                wake.wait_until(lock, when);
                continue;
            }
            auto task = first->second;
            queue.erase(first);
            task->queued_at.reset();
            if (task->cancelled) {
                continue;
            }
            if (task->mode == repeat::every_period) {
                // A repeating task is queued again before it runs, timed from its due time rather
                // than from now, so lateness does not add up and a cancel made during the work
                // still finds it in the queue. A task that overran its period is due at once.
                enqueue_locked(when + task->period, task);
            }
            // The lock is released around the work so the work can schedule or cancel tasks
            // without deadlocking.
            lock.unlock();
            task->work();
            lock.lock();
        }
    }

    // Takes a cancelled task out of the queue, so it never wakes the thread again.
    void remove(const std::shared_ptr<task_entry>& task)
    {
        {
            std::lock_guard lock(mutex);
            if (!task->queued_at) {
                return;
            }
            auto [first, last] = queue.equal_range(*task->queued_at);
            for (auto it = first; it != last; ++it) {
                if (it->second == task) {
                    queue.erase(it);
                    break;
                }
            }
            task->queued_at.reset();
        }
        wake.notify_all();
    }
};

class thread_scheduler::handle final : public scheduled_task {
public:
    handle(std::shared_ptr<task_entry> entry, std::weak_ptr<thread_scheduler::state> owner)
        : m_entry(std::move(entry)), m_owner(std::move(owner))
    {
    }
    void cancel() override
    {
        // The flag alone stops a task that has already been popped from running; a run that is
        // under way is not interrupted. Once the scheduler is gone the weak pointer cannot lock,
        // and only the flag is set.
        m_entry->cancelled = true;
        if (auto owner = m_owner.lock()) {
            owner->remove(m_entry);
        }
    }

private:
    std::shared_ptr<task_entry> m_entry;
    std::weak_ptr<thread_scheduler::state> m_owner;
};

thread_scheduler::thread_scheduler() : m_state(std::make_shared<state>())
{
    m_state->worker = std::thread([s = m_state] {
        name_this_thread("quillet-tasks");
        s->run();
    });
}

thread_scheduler::~thread_scheduler()
{
    {
        std::lock_guard lock(m_state->mutex);
        // stopping is set under the mutex so the worker cannot miss the notify between its check
        // and its wait; the join also waits for any work that is running.
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    if (m_state->worker.joinable()) {
        m_state->worker.join();
    }
}

std::shared_ptr<scheduled_task> thread_scheduler::schedule(clock::duration delay, repeat mode,
                                                           std::function<void()> work)
{
    auto task = std::make_shared<task_entry>();
    // A zero or negative delay gives a period of one tick, so a repeating task is never queued
    // again at its own due time and run in a tight loop. The first run still comes at now plus the
    // given delay.
    task->period = delay > clock::duration::zero() ? delay : clock::duration(1);
    task->mode = mode;
    task->work = std::move(work);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->enqueue_locked(std::chrono::steady_clock::now() + delay, task);
    }
    m_state->wake.notify_all();
    return std::make_shared<handle>(task, m_state);
}

std::size_t thread_scheduler::pending() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->queue.size();
}

} // namespace quillet
