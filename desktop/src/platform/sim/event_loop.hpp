#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/event_loop.hpp"

// The UI thread is whichever thread calls run_pending(); posted work waits in a queue until then.
namespace quillet::platform::sim {

class sim_event_loop final : public event_loop {
public:
    // Runs queued work (and work it queues) until the queue is empty; returns how many ran.
    std::size_t run_pending();
    std::optional<int> quit_code() const;

private:
    int run_impl() override;
    void quit_impl(int exit_code) override;
    void post_impl(std::function<void()> work) override;
    bool is_ui_thread_impl() const override;

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    std::optional<int> m_quit_code;
    std::optional<std::thread::id> m_ui_thread;
};

} // namespace quillet::platform::sim
