#include "core/system_clock.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace quillet {

namespace {

struct task_entry {
    clock::duration period{};
    repeat mode = repeat::once;
    std::function<void()> work;
    std::atomic<bool> cancelled{false};
};

class task_handle final : public scheduled_task {
public:
    explicit task_handle(std::shared_ptr<task_entry> entry) : m_entry(std::move(entry)) {}
    void cancel() override { m_entry->cancelled = true; }

private:
    std::shared_ptr<task_entry> m_entry;
};

} // namespace

struct thread_scheduler::state {
    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<std::pair<clock::time_point, std::uint64_t>, std::shared_ptr<task_entry>> queue;
    std::uint64_t sequence = 0;
    bool stopping = false;
    std::thread worker;

    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (queue.empty()) {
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
            if (task->cancelled) {
                continue;
            }
            if (task->mode == repeat::every_period) {
                queue.emplace(std::make_pair(when + task->period, sequence++), task);
            }
            lock.unlock();
            task->work();
            lock.lock();
        }
    }
};

thread_scheduler::thread_scheduler() : m_state(std::make_shared<state>())
{
    m_state->worker = std::thread([s = m_state] { s->run(); });
}

thread_scheduler::~thread_scheduler()
{
    {
        std::lock_guard lock(m_state->mutex);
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
    task->period = delay > clock::duration::zero() ? delay : clock::duration(1);
    task->mode = mode;
    task->work = std::move(work);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->queue.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, m_state->sequence++), task);
    }
    m_state->wake.notify_all();
    return std::make_shared<task_handle>(task);
}

} // namespace quillet
