/*
 * Runs a Win32 message loop on the thread that called create and lets other threads hand work to
 * it. post_impl appends work to a mutex-guarded queue and posts a private message to a
 * message-only dispatcher window. That window's procedure, running on the UI thread, drains the
 * queue or turns a quit request into WM_QUIT, which ends run_impl with the requested exit code.
 */
#include "platform/windows/event_loop.hpp"

namespace quillet::platform::windows {
namespace {

// Both message numbers sit in the WM_APP range, which is reserved for an application's own
// messages.
constexpr UINT run_posted_message = WM_APP + 1;
constexpr UINT quit_message = WM_APP + 2;

} // namespace

result<std::unique_ptr<win_event_loop>> win_event_loop::create()
{
    std::unique_ptr<win_event_loop> loop(new win_event_loop());
    // The creating thread becomes the UI thread, so create must be called on the thread that will
    // later call run.
    loop->m_ui_thread = GetCurrentThreadId();
    // A raw pointer is safe here because the heap object does not move when the unique_ptr is
    // returned, and it owns the dispatcher window.
    auto* self = loop.get();
    auto dispatcher =
        message_window::create(window_kind::message_only, L"QuilletTimeDispatcher", L"",
                               [self](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
                                   if (message == run_posted_message) {
                                       self->run_posted();
                                       return 0;
                                   }
                                   if (message == quit_message) {
                                       // Quit is routed through the window so that PostQuitMessage
                                       // runs on the UI thread and ends that thread's loop, even
                                       // when quit was requested elsewhere.
                                       PostQuitMessage(static_cast<int>(wparam));
                                       return 0;
                                   }
                                   return std::nullopt;
                               });
    if (!dispatcher) {
        return dispatcher.failure();
    }
    loop->m_dispatcher.emplace(std::move(dispatcher).value());
    return loop;
}

int win_event_loop::run_impl()
{
    MSG message{};
    while (true) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT, whose wParam carries the code given to
        // PostQuitMessage.
        if (got == 0) {
            return static_cast<int>(message.wParam);
        }
        // A -1 from GetMessageW is a failure and ends the loop with exit code 1.
        if (got == -1) {
            return 1;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void win_event_loop::pump_pending()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void win_event_loop::quit_impl(int exit_code)
{
    PostMessageW(m_dispatcher->handle(), quit_message, static_cast<WPARAM>(exit_code), 0);
}

void win_event_loop::post_impl(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        // The lock covers only the queue. The message is posted after it is released, and each
        // post sends one message even if an earlier one has not been handled yet.
        m_queue.push_back(std::move(work));
    }
    PostMessageW(m_dispatcher->handle(), run_posted_message, 0, 0);
}

bool win_event_loop::is_ui_thread_impl() const
{
    return GetCurrentThreadId() == m_ui_thread;
}

void win_event_loop::run_posted()
{
    // One message may stand for several queued items; run what is there now and leave
    // work queued by that work to its own message.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        // Swapping under the lock and running outside it lets work call post without deadlocking
        // on m_mutex.
        batch.swap(m_queue);
    }
    for (auto& work : batch) {
        work();
    }
}

} // namespace quillet::platform::windows
