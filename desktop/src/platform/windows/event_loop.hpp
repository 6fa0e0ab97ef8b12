#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <type_traits>

#include "platform/event_loop.hpp"
#include "platform/windows/message_window.hpp"

namespace quillet::platform::windows {

// The Win32 message loop of the thread that created it (the UI thread). Work from other
// threads arrives through a message-only window.
class win_event_loop final : public event_loop {
public:
    static result<std::unique_ptr<win_event_loop>> create();

    // Runs `work` on the UI thread and waits for its value; runs inline on the UI thread.
    template <typename Work>
    auto invoke(Work&& work) -> std::invoke_result_t<Work&>
    {
        using value = std::invoke_result_t<Work&>;
        if (is_ui_thread()) {
            return work();
        }
        auto task = std::make_shared<std::packaged_task<value()>>(std::forward<Work>(work));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future.get();
    }

    // Pumps messages until the queue is empty, without blocking (tests use it).
    void pump_pending();

private:
    win_event_loop() = default;

    int run_impl() override;
    void quit_impl(int exit_code) override;
    void post_impl(std::function<void()> work) override;
    bool is_ui_thread_impl() const override;

    void run_posted();

    DWORD m_ui_thread = 0;
    std::optional<message_window> m_dispatcher;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

} // namespace quillet::platform::windows
