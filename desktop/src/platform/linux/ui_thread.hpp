#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

#include <glib.h>

namespace quillet::platform::linux_backend {

// The thread that runs the GTK main loop; set once before any window exists.
std::thread::id& ui_thread_id();

inline bool on_ui_thread()
{
    return std::this_thread::get_id() == ui_thread_id();
}

// Queues `work` on the GTK main loop; safe from any thread.
void post_to_ui(std::function<void()> work);

// Runs `work` on the UI thread and returns its result: directly when already there,
// otherwise by queueing it and waiting.
template <typename Work>
auto run_on_ui(Work&& work) -> std::invoke_result_t<Work>
{
    using value = std::invoke_result_t<Work>;
    if (on_ui_thread()) {
        return work();
    }
    std::packaged_task<value()> task(std::forward<Work>(work));
    auto outcome = task.get_future();
    post_to_ui([&task] { task(); });
    return outcome.get();
}

} // namespace quillet::platform::linux_backend
