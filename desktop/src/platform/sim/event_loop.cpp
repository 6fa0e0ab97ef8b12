/*
 * Runs posted work only when a test calls run_pending, which also marks the calling thread as the
 * UI thread. run_impl keeps draining until quit is requested, and it gives up with -1 once the
 * queue empties without a quit.
 */
#include "platform/sim/event_loop.hpp"

namespace quillet::platform::sim {

std::size_t sim_event_loop::run_pending()
{
    {
        std::lock_guard lock(m_mutex);
        // Recorded on every call, so the latest caller becomes the UI thread.
        m_ui_thread = std::this_thread::get_id();
    }
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                return ran;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs outside the lock, so the work can post more work; that work is taken on a later
        // pass of this same loop.
        work();
        ++ran;
    }
}

std::optional<int> sim_event_loop::quit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_quit_code;
}

int sim_event_loop::run_impl()
{
    while (!quit_code()) {
        // A quit requested by the last work item is checked again here, so it is returned rather
        // than -1.
        if (run_pending() == 0 && !quit_code()) {
            // Nothing can arrive in a simulated world without the test driving it.
            return -1;
        }
    }
    return *quit_code();
}

void sim_event_loop::quit_impl(int exit_code)
{
    std::lock_guard lock(m_mutex);
    m_quit_code = exit_code;
}

void sim_event_loop::post_impl(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(work));
}

bool sim_event_loop::is_ui_thread_impl() const
{
    std::lock_guard lock(m_mutex);
    // Before the first run_pending, every thread counts as the UI thread.
    return !m_ui_thread || *m_ui_thread == std::this_thread::get_id();
}

} // namespace quillet::platform::sim
